// The pictures of the export guides: each shows the screen of one step, drawn with the kit.
import { sourceMark } from '../SourceBadge';
import { importSourceOrder } from '../SourceChooser';
import { accent, bad, Badge, Button, Checkbox, Dialog, Field, good, line, Mark, Menu, paper, Pointer, Row, Screen, shade, SideBar, Tabs, Text, W } from './drawing';

const slipColumns = [80, 110, 200, 60] as const;
const slipRows: readonly (readonly string[])[] = [
  ['03/02', 'Court Hearing', 'Detention hearing', '1.50'],
  ['03/04', 'Client Meeting', 'Jail visit with client', '2.00'],
  ['03/05', 'Research', 'Suppression motion research', '3.25'],
  ['03/07', 'Travel', 'Drive to detention centre', '1.10'],
  ['03/07', 'Mileage', 'Round trip, 64 miles', '64.00'],
];

// A slip list with the client's slips selected and the export command of the context menu.
export function SlipListExportPicture() {
  return (
    <Screen title="Slips" label="A slip list with the client's slips selected and Export chosen from the right-click menu" height={230}>
      <Row x={12} y={40} w={W - 24} cells={['Date', 'Activity', 'Description', 'Hours']} widths={slipColumns} header />
      {slipRows.map((cells, i) => (
        <Row key={i} x={12} y={62 + i * 24} w={W - 24} cells={cells} widths={slipColumns} picked={i < 4} h={24} />
      ))}
      <Menu x={300} y={104} w={150} items={['Edit Slip', 'Duplicate', '-', 'Export', 'Print']} active="Export" />
      <Menu x={452} y={170} w={100} items={['To Text File']} active="To Text File" />
      <Pointer x={492} y={182} />
    </Screen>
  );
}

// A list of matters with the client's matter about to be opened.
export function MatterListPicture() {
  const widths = [120, 220, 120];
  return (
    <Screen title="Matters" label="The list of matters with the client's matter chosen" height={180}>
      <SideBar y={29} h={150} items={['Dashboard', 'Matters', 'Contacts', 'Billing']} active="Matters" />
      <Row x={120} y={40} w={428} cells={['Number', 'Matter', 'Client']} widths={widths} header />
      <Row x={120} y={62} w={428} cells={['2024-0113', 'United States v. Doe', 'J. Doe']} widths={widths} picked h={24} />
      <Row x={120} y={86} w={428} cells={['2024-0120', 'United States v. Roe', 'R. Roe']} widths={widths} h={24} />
      <Row x={120} y={110} w={428} cells={['2024-0131', 'United States v. Poe', 'P. Poe']} widths={widths} h={24} />
      <Pointer x={300} y={72} />
      <Mark x={108} y={74} n={1} />
    </Screen>
  );
}

// The activities tab of a matter and its export button.
export function ActivitiesTabPicture() {
  const widths = [70, 120, 170, 60];
  return (
    <Screen title="United States v. Doe" label="The Activities tab of the matter with the Export button" height={210}>
      <Tabs x={14} y={40} tabs={['Dashboard', 'Activities', 'Documents', 'Bills']} active="Activities" />
      <Mark x={210} y={36} n={2} />
      <Button x={470} y={40} w={76} label="Export" />
      <Pointer x={515} y={54} />
      <Mark x={460} y={36} n={3} />
      <Row x={14} y={76} w={532} cells={['Date', 'Category', 'Description', 'Qty']} widths={widths} header />
      {slipRows.slice(0, 4).map((cells, i) => (
        <Row key={i} x={14} y={98 + i * 24} w={532} cells={cells} widths={widths} h={24} />
      ))}
    </Screen>
  );
}

// The export dialog with the choices that make a file Quorvel reads.
export function ExportOptionsPicture() {
  return (
    <Screen title="United States v. Doe" label="The export dialog: CSV format, time and expense entries, unbilled entries only" height={250}>
      <rect x="1" y="29" width={W - 2} height="220" fill="#000" opacity="0.05" />
      <Dialog x={110} y={44} w={340} h={194} title="Export Activities">
        <Field x={128} y={88} w={140} label="Format" value="CSV" dropdown picked />
        <Field x={288} y={88} w={144} label="Date range" value="All dates" dropdown />
        <Checkbox x={128} y={134} label="Time entries" checked />
        <Checkbox x={128} y={154} label="Expense entries" checked />
        <Checkbox x={288} y={134} label="Unbilled only" checked />
        <Checkbox x={288} y={154} label="Include totals" checked={false} />
        <Button x={272} y={200} w={76} label="Cancel" />
        <Button x={358} y={200} w={76} label="Export" primary />
      </Dialog>
    </Screen>
  );
}

const categoryRows = [
  ['In Court - Hearings', 'Time'],
  ['Interviews & Conferences', 'Time'],
  ['Obtaining & Reviewing Records', 'Time'],
  ['Legal Research & Writing', 'Time'],
  ['Travel Time', 'Time'],
  ['Mileage', 'Expense'],
] as const;

// The list of time and expense categories, one per CJA category.
export function CategoryListPicture(props: { tabs?: readonly string[]; active?: string }) {
  const widths = [300, 120];
  const tabs = props.tabs;
  const top = tabs ? 72 : 40;
  return (
    <Screen title="Settings" label="The list of time and expense categories, one for each CJA category" height={top + 24 + categoryRows.length * 22 + 12}>
      {tabs && <Tabs x={14} y={40} tabs={tabs} active={props.active ?? tabs[0]} />}
      <Row x={14} y={top} w={532} cells={['Category', 'Kind']} widths={widths} header />
      {categoryRows.map((cells, i) => (
        <Row key={i} x={14} y={top + 22 + i * 22} w={532} cells={cells} widths={widths} />
      ))}
    </Screen>
  );
}

// One slip being entered with its category chosen.
export function SlipWithCategoryPicture() {
  return (
    <Screen title="New Time Entry" label="A time entry with its category chosen from the list" height={200}>
      <Field x={20} y={50} w={150} label="Date" value="03/02/2024" />
      <Field x={190} y={50} w={170} label="Matter" value="United States v. Doe" />
      <Field x={380} y={50} w={160} label="Hours" value="1.50" />
      <Field x={20} y={100} w={340} label="Category" value="In Court - Hearings" dropdown picked />
      <Field x={20} y={150} w={520} label="Description" value="Detention hearing before the magistrate judge" />
      <Pointer x={330} y={116} />
    </Screen>
  );
}

// Slips in Quorvel: an unmapped category in red, a mapped one in green, and the code list.
export function CodeMappingPicture() {
  const widths = [70, 200, 150];
  return (
    <Screen title="Quorvel" label="Imported slips: a red Assign CJA Code button on unmapped slips, a green code on mapped ones" height={250}>
      <Row x={14} y={40} w={532} cells={['Date', 'Description', 'Category', 'CJA Code']} widths={[70, 200, 150, 100]} header />
      {[
        ['03/02', 'Detention hearing', 'In Court - Hearings'],
        ['03/04', 'Jail visit with client', 'Interviews & Conferences'],
        ['03/05', 'Suppression research', 'Legal Research & Writing'],
      ].map((cells, i) => (
        <Row key={i} x={14} y={62 + i * 26} w={532} cells={cells} widths={widths} h={26} />
      ))}
      <Badge x={442} y={66} label="In Court" colour={good} w={96} />
      <Badge x={442} y={92} label="Assign CJA Code" colour={bad} w={96} />
      <Badge x={442} y={118} label="Assign CJA Code" colour={bad} w={96} />
      <Pointer x={500} y={102} />
      <Menu x={300} y={112} w={150} items={['Appeals', 'In Court', 'Interviews', 'Research & Writing', 'Travel']} active="Interviews" />
    </Screen>
  );
}

// The File menu's export command.
export function FileMenuExportPicture() {
  return (
    <Screen title="Slips" label="The File menu with its Export command" height={226}>
      <rect x="1" y="29" width={W - 2} height="22" fill="#fafbfc" />
      {['File', 'Edit', 'Slips', 'Reports', 'Help'].map((item, i) => (
        <Text key={item} x={16 + i * 56} y={44} size={10.5} bold={i === 0} colour={i === 0 ? accent : undefined}>
          {item}
        </Text>
      ))}
      <Menu x={10} y={52} w={170} items={['New Client', 'Open Database', '-', 'Import', 'Export', '-', 'Print']} active="Export" />
      <Menu x={182} y={128} w={150} items={['Slips...', 'Names...']} active="Slips..." />
      <Pointer x={250} y={142} />
    </Screen>
  );
}

// Creating the slip listing template once: its name and the fields it writes.
export function ExportTemplatePicture() {
  return (
    <Screen title="Export Slips" label="A new slip listing export template with the fields to export" height={240}>
      <Dialog x={60} y={40} w={440} h={188} title="New Export Template">
        <Field x={78} y={84} w={200} label="Template name" value="CJA Slip Listing" picked />
        <Field x={298} y={84} w={184} label="Layout" value="Slip listing" dropdown />
        <Text x={78} y={134} size={10} colour="#8a96a3">
          Fields to export
        </Text>
        {['Date', 'Client', 'Activity', 'Description', 'Time Spent', 'Rate', 'Value'].map((field, i) => (
          <Checkbox key={field} x={78 + (i % 4) * 104} y={142 + Math.floor(i / 4) * 22} label={field} checked />
        ))}
        <Button x={412} y={194} w={72} label="Save" primary />
      </Dialog>
    </Screen>
  );
}

// The report entry: the template and the client whose slips are exported.
export function ReportClientPicture() {
  return (
    <Screen title="Export Slips" label="The export chosen with the slip listing template and the client selected" height={210}>
      <Field x={20} y={50} w={250} label="Template" value="CJA Slip Listing" dropdown picked />
      <Field x={290} y={50} w={250} label="Output" value="CSV file" dropdown />
      <Text x={20} y={104} size={10} colour="#8a96a3">
        Clients
      </Text>
      <Row x={20} y={110} w={520} cells={['Doe, John', 'United States v. Doe']} widths={[180, 200]} picked />
      <Row x={20} y={132} w={520} cells={['Roe, Richard', 'United States v. Roe']} widths={[180, 200]} />
      <Row x={20} y={154} w={520} cells={['Poe, Paula', 'United States v. Poe']} widths={[180, 200]} />
      <Pointer x={150} y={120} />
    </Screen>
  );
}

// The time keeper whose slips are exported.
export function TimekeeperPicture() {
  return (
    <Screen title="Export Slips" label="The time keeper selection with one attorney chosen" height={170}>
      <Tabs x={20} y={40} tabs={['Clients', 'Timekeepers', 'Dates']} active="Timekeepers" w={100} />
      <Checkbox x={28} y={84} label="Attorney (you)" checked />
      <Checkbox x={28} y={106} label="Investigator" checked={false} />
      <Checkbox x={28} y={128} label="Paralegal" checked={false} />
      <Button x={460} y={130} w={80} label="Next" primary />
    </Screen>
  );
}

// Saving the CSV file with the column titles in its first line.
export function SaveCsvPicture() {
  return (
    <Screen title="Export Slips" label="Saving the CSV file with Export column titles ticked" height={220}>
      <Dialog x={70} y={40} w={420} h={168} title="Save Export File">
        <Field x={88} y={84} w={384} label="File name" value="Doe-slips.csv" picked />
        <Field x={88} y={128} w={180} label="Save in" value="Documents" dropdown />
        <Field x={288} y={128} w={184} label="Separator" value="Comma" dropdown />
        <Checkbox x={88} y={178} label="Export column titles" checked />
        <rect x={82} y={172} width={142} height={24} rx={4} fill="none" stroke={good} strokeWidth={1.5} />
        <Button x={400} y={172} w={72} label="Save" primary />
      </Dialog>
    </Screen>
  );
}

// The report dashboard with the time and expense report, client, dates and CSV chosen.
export function ReportDashboardPicture() {
  return (
    <Screen title="Report Dashboard" label="The report dashboard: Time & Expense Entries, the client, the dates and CSV as the format" height={250}>
      <SideBar y={29} h={220} items={['Billing', 'Time', 'Expenses', 'Reports']} active="Reports" />
      <Text x={126} y={50} size={10} colour="#8a96a3">
        Reports
      </Text>
      <Row x={122} y={56} w={160} cells={['Invoices']} widths={[150]} />
      <Row x={122} y={78} w={160} cells={['Time & Expense Entries']} widths={[150]} picked />
      <Row x={122} y={100} w={160} cells={['Aged Receivables']} widths={[150]} />
      <Field x={300} y={50} w={240} label="Client" value="Doe, John" dropdown />
      <Field x={300} y={96} w={112} label="From" value="03/01/2024" />
      <Field x={428} y={96} w={112} label="To" value="03/31/2024" />
      <Field x={300} y={142} w={240} label="Output format" value="CSV" dropdown picked />
      <Button x={300} y={196} w={110} label="Generate" primary />
      <Button x={430} y={196} w={110} label="Download" />
      <Pointer x={376} y={210} />
    </Screen>
  );
}

// The report ready to download.
export function ReportDownloadPicture() {
  return (
    <Screen title="Report Dashboard" label="The generated report with its download link" height={150}>
      <rect x="20" y="44" width="520" height="56" rx="5" fill="#eaf5ee" stroke={good} />
      <Text x={36} y={66} size={11} bold colour={good}>
        Your report is ready.
      </Text>
      <Text x={36} y={86} size={10.5}>
        Time &amp; Expense Entries, Doe, John, 03/01/2024 to 03/31/2024
      </Text>
      <Button x={420} y={110} w={120} label="Download CSV" primary />
      <Pointer x={486} y={124} />
    </Screen>
  );
}

// What the downloaded file looks like when opened: one slip per line under the column titles.
export function CsvFilePicture() {
  const widths = [70, 90, 150, 150, 50];
  return (
    <Screen title="report.csv" label="The downloaded file: column titles in the first row, then one slip per row" height={176}>
      <Row x={12} y={38} w={536} cells={['Date', 'Client', 'Category', 'Description', 'Hours']} widths={widths} header />
      {[
        ['03/02/2024', 'Doe, John', 'In Court - Hearings', 'Detention hearing', '1.50'],
        ['03/04/2024', 'Doe, John', 'Interviews & Conferences', 'Jail visit', '2.00'],
        ['03/05/2024', 'Doe, John', 'Legal Research & Writing', 'Suppression research', '3.25'],
        ['03/07/2024', 'Doe, John', 'Mileage', 'Round trip, 64 miles', '64.00'],
      ].map((cells, i) => (
        <Row key={i} x={12} y={60 + i * 24} w={536} cells={cells} widths={widths} h={24} />
      ))}
    </Screen>
  );
}

// Quorvel's own import panel with one program chosen and its export file picked.
export function QuorvelImportPicture(props: { source: string; file: string; slips: number }) {
  const chosen = sourceMark(props.source);
  return (
    <Screen title="Quorvel" label={`The import panel with ${chosen?.name ?? ''} chosen and the export file selected`} height={236}>
      <Text x={20} y={56} size={16} bold colour={accent}>
        Import Slips
      </Text>
      {importSourceOrder.map((source, i) => {
        const mark = sourceMark(source);
        const x = 20 + (i % 2) * 264;
        const y = 68 + Math.floor(i / 2) * 34;
        const picked = source === props.source;
        return (
          <g key={source}>
            <rect x={x} y={y} width={256} height={28} rx={5} fill={picked ? '#eee' : paper} stroke={line} />
            <rect x={x + 10} y={y + 5} width={18} height={18} rx={4} fill={mark?.colour} />
            <Text x={x + 19} y={y + 17.5} anchor="middle" size={8} bold colour={paper}>
              {mark?.initials}
            </Text>
            <Text x={x + 36} y={y + 18} size={10.5} bold>
              {mark?.name}
            </Text>
          </g>
        );
      })}
      <rect x={20} y={176} width={520} height={44} rx={6} fill={shade} />
      <circle cx={44} cy={198} r={13} fill={paper} stroke={accent} />
      <path d="M37 193h5l2 2h7v9h-14z" fill="none" stroke={accent} strokeWidth={1.3} strokeLinejoin="round" />
      <rect x={64} y={186} width={330} height={24} rx={4} fill={paper} stroke={line} />
      <Text x={72} y={202} size={10}>
        {props.file}
      </Text>
      <rect x={402} y={189} width={56} height={18} rx={3} fill={paper} stroke={line} />
      <Text x={430} y={202} anchor="middle" size={9.5}>
        {`${props.slips} Slips`}
      </Text>
      <Button x={466} y={186} w={66} label="Import" primary />
      <Pointer x={500} y={200} />
    </Screen>
  );
}
