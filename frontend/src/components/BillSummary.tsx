// A bill's totals by the categories of its voucher form, as the court's reviewer adds them up: the
// program's GetBillSummary, each line with its slips, hours and amount, and bars that show at a
// glance how the bill splits between work in court, work out of court and expenses.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Alert, Button } from 'react-bootstrap';
import { ExportBillStatement, GetBillSummary } from '../api';
import { countOf, formatCount, formatMoney, formatPercent } from '../display';
import { useMounted } from '../hooks';
import { problemOf, SavedNoticeAlert, type SavedNotice } from './SupportDetail';

export interface SummaryRow {
  Section: string;
  Kind: 'Category' | 'Subtotal' | 'Total' | string;
  Category: string;
  Label: string;
  Hours: number | null;
  Amount: number;
  Slips: number;
}

export interface BillSummaryRecord {
  VoucherType?: string;
  Rows?: SummaryRow[];
  ServicesTotal?: number;
  ExpensesTotal?: number;
  GrandTotal?: number;
  // The case compensation maximum the services are held to, when the bill has one; what it is for
  // ("a felony"); and the services held to it, this bill's with those of the other bills of its
  // appointment, and how many bills that is.
  Maximum?: number | null;
  MaximumFor?: string;
  CountedServicesTotal?: number;
  CountedBills?: number;
}

const sectionNames: Record<string, string> = {
  InCourt: 'In court',
  OutOfCourt: 'Out of court',
  Services: 'Services',
  Expenses: 'Expenses',
  Total: 'Total',
};

// Hours with one decimal, as the voucher holds them: 12.5, 1,230.0.
function formatHours(hours: number): string {
  const tenths = Math.round(hours * 10);
  return `${formatCount(Math.trunc(tenths / 10))}.${Math.abs(tenths % 10)}`;
}

const amountOf = (rows: SummaryRow[], category: string) => rows.find((row) => row.Category === category)?.Amount ?? 0;

interface Share {
  key: string;
  label: string;
  amount: number;
}

// The parts of the bill the split bar shows: in court, out of court, services still without a
// code and expenses on a form with lines; services and expenses on the others.
export function billShares(summary: BillSummaryRecord): Share[] {
  const rows = summary.Rows ?? [];
  const byLine = rows.some((row) => row.Category === 'InCourtTotal');
  const services = byLine
    ? [
        { key: 'in-court', label: 'In court', amount: amountOf(rows, 'InCourtTotal') },
        { key: 'out-of-court', label: 'Out of court', amount: amountOf(rows, 'OutOfCourtTotal') },
        { key: 'no-code', label: 'Services with no CJA code yet', amount: amountOf(rows, 'ServicesWithoutCode') },
      ]
    : [{ key: 'services', label: 'Services', amount: amountOf(rows, 'ServicesTotal') }];
  return [...services, { key: 'expenses', label: 'Expenses', amount: amountOf(rows, 'ExpensesTotal') }].filter(
    (share) => share.key !== 'no-code' || share.amount !== 0,
  );
}

const shareText = (share: Share, whole: number) =>
  `${share.label} ${formatMoney(share.amount)} (${formatPercent(whole > 0 ? (share.amount / whole) * 100 : 0)})`;

function SplitBar({ summary }: { summary: BillSummaryRecord }) {
  const shares = billShares(summary);
  const whole = shares.reduce((sum, share) => sum + Math.max(share.amount, 0), 0);
  if (whole <= 0) return <p className="summary-split-empty">Nothing is claimed on this bill yet.</p>;
  const text = shares.map((share) => shareText(share, whole)).join(', ');
  return (
    <figure className="summary-split">
      <div className="summary-bar" role="img" aria-label={`How the bill splits: ${text}`}>
        {shares
          .filter((share) => share.amount > 0)
          .map((share) => (
            <span key={share.key} className={`summary-bar-part part-${share.key}`} style={{ width: `${(share.amount / whole) * 100}%` }} />
          ))}
      </div>
      <figcaption>
        <ul className="summary-legend">
          {shares.map((share) => (
            <li key={share.key}>
              <span aria-hidden="true" className={`summary-swatch part-${share.key}`} />
              {shareText(share, whole)}
            </li>
          ))}
        </ul>
      </figcaption>
    </figure>
  );
}

// The services total against the case compensation maximum, shown only when there is one.
function MaximumBar({ services, maximum, maximumFor, bills }: { services: number; maximum: number; maximumFor?: string; bills?: number }) {
  const share = (services / maximum) * 100;
  const across = bills !== undefined && bills > 1 ? ` across ${countOf(bills, 'bill')} of this appointment` : '';
  const text = `Services ${formatMoney(services)}${across} of the ${formatMoney(maximum)} maximum${
    maximumFor ? ` for ${maximumFor}` : ''
  } (${formatPercent(share)})`;
  return (
    <figure className="summary-maximum">
      <div className="summary-bar" role="img" aria-label={text}>
        <span className={`summary-bar-part ${share > 100 ? 'part-over' : 'part-services'}`} style={{ width: `${Math.min(share, 100)}%` }} />
      </div>
      <figcaption>{text}</figcaption>
      {share > 100 && (
        <Alert variant="warning" className="mt-2 mb-0">
          {`The services are ${formatMoney(services - maximum)} over the case compensation maximum.`}
        </Alert>
      )}
    </figure>
  );
}

function SummaryTable({ rows }: { rows: SummaryRow[] }) {
  const sections: { name: string; rows: SummaryRow[] }[] = [];
  for (const row of rows) {
    const last = sections[sections.length - 1];
    if (last && last.name === row.Section) last.rows.push(row);
    else sections.push({ name: row.Section, rows: [row] });
  }
  return (
    <table className="table table-sm summary-table">
      <caption className="visually-hidden">Totals by form category</caption>
      <thead>
        <tr>
          <th scope="col">Category</th>
          <th scope="col" className="text-end">Slips</th>
          <th scope="col" className="text-end">Hours</th>
          <th scope="col" className="text-end">Amount</th>
        </tr>
      </thead>
      {sections.map((section) => (
        <tbody key={section.name} className={`summary-section section-${section.name}`}>
          {section.name !== 'Total' && section.rows.length > 1 && (
            <tr className="summary-section-heading">
              <th scope="colgroup" colSpan={4}>
                {sectionNames[section.name] ?? section.name}
              </th>
            </tr>
          )}
          {section.rows.map((row) => (
            <tr
              key={row.Category}
              data-category={row.Category}
              className={[row.Kind !== 'Category' ? 'summary-total' : '', row.Category.endsWith('WithoutCode') ? 'summary-no-code' : '']
                .filter(Boolean)
                .join(' ')}
            >
              <th scope="row">{row.Label}</th>
              <td className="text-end">{formatCount(row.Slips)}</td>
              <td className="text-end">{row.Hours === null ? '' : formatHours(row.Hours)}</td>
              <td className="text-end">{formatMoney(row.Amount)}</td>
            </tr>
          ))}
        </tbody>
      ))}
    </table>
  );
}

// "Save itemized statement": the bill as an Excel workbook in the Downloads folder. Where it was
// saved, or why it was not, stays on screen until dismissed.
export function SaveStatement({ billId }: { billId: number }) {
  const mounted = useMounted();
  const [saving, setSaving] = useState(false);
  const [notice, setNotice] = useState<SavedNotice | null>(null);
  const save = () => {
    setSaving(true);
    setNotice(null);
    ExportBillStatement({ BillId: billId }).then(
      (path) => {
        if (!mounted.current) return;
        setSaving(false);
        const where = typeof path === 'string' && path !== '' ? path : 'your Downloads folder';
        setNotice({ failed: false, text: `The itemized statement was saved as ${where}`, detail: '' });
      },
      (error) => {
        console.error('ExportBillStatement failed', error);
        if (!mounted.current) return;
        setSaving(false);
        const { problem, problemDetail } = problemOf(error, 'The statement could not be saved');
        setNotice({ failed: true, text: problem, detail: problemDetail });
      },
    );
  };
  return (
    <div className="summary-statement">
      <Button variant="outline-primary" size="sm" onClick={save} disabled={saving}>
        <i className="bi bi-file-earmark-spreadsheet me-1" aria-hidden="true" />
        {saving ? 'Saving the statement…' : 'Save itemized statement'}
      </Button>
      {notice && <SavedNoticeAlert notice={notice} className="statement-notice" onDismiss={() => setNotice(null)} />}
    </div>
  );
}

// The summary as given: the split, the maximum when there is one, the table.
export function SummaryView(props: { summary: BillSummaryRecord; actions?: ReactNode; children?: ReactNode }) {
  const { summary } = props;
  const rows = summary.Rows ?? [];
  const maximum = summary.Maximum ?? null;
  const services = summary.ServicesTotal ?? amountOf(rows, 'ServicesTotal');
  const withoutCode = rows.filter((row) => row.Category.endsWith('WithoutCode')).reduce((n, row) => n + row.Slips, 0);
  return (
    // Focusable so that the keyboard can scroll it where it has no control of its own.
    <section className="bill-summary" aria-label="Summary" tabIndex={0}>
      {props.actions}
      <SplitBar summary={summary} />
      {typeof maximum === 'number' && maximum > 0 && (
        <MaximumBar
          services={summary.CountedServicesTotal ?? services}
          maximum={maximum}
          maximumFor={summary.MaximumFor}
          bills={summary.CountedBills}
        />
      )}
      {withoutCode > 0 && (
        <p className="summary-no-code-note">{`${countOf(withoutCode, 'slip has', 'slips have')} no CJA code yet; ${
          withoutCode === 1 ? 'it is' : 'they are'
        } counted on a line of ${withoutCode === 1 ? 'its' : 'their'} own.`}</p>
      )}
      <SummaryTable rows={rows} />
      {props.children}
    </section>
  );
}

// The summary of a stored bill, read when shown and again whenever `reloadKey` changes.
export function BillSummary(props: {
  billId: number;
  shown?: boolean;
  reloadKey?: unknown;
  children?: ReactNode;
}) {
  const { billId, shown = true, reloadKey } = props;
  const [summary, setSummary] = useState<BillSummaryRecord | null>(null);
  const [problem, setProblem] = useState('');
  const latest = useRef(0);
  useEffect(() => {
    if (!shown || !Number.isInteger(billId)) return;
    const mine = ++latest.current;
    GetBillSummary<BillSummaryRecord>({ BillId: billId }).then(
      (answer) => {
        if (mine !== latest.current) return;
        setSummary(answer ?? {});
        setProblem('');
      },
      (error) => {
        if (mine !== latest.current) return;
        setProblem(`The summary could not be made: ${error instanceof Error ? error.message : String(error)}`);
      },
    );
  }, [billId, shown, reloadKey]);

  if (problem) return <Alert variant="danger">{problem}</Alert>;
  if (!summary) return <p className="summary-loading">Adding up the bill…</p>;
  return (
    <SummaryView summary={summary} actions={<SaveStatement billId={billId} />}>
      {props.children}
    </SummaryView>
  );
}
