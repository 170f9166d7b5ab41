import { useCallback, useEffect, useRef, useState } from 'react';
import { Offcanvas } from 'react-bootstrap';
import { DownloadExcelTemplate, ImportSlips } from '../api';
import { voucherTypeText } from '../display';
import { useMounted } from '../hooks';
import { CollapsibleSection } from './CollapsibleSection';
import { emptyPicker, fileName, ImportFilePicker, useFilePicker } from './ImportFilePicker';
import { problemOf } from './SupportDetail';
import { SourceGuide } from './guides/SourceGuide';
import type { TemplateNotice } from './guides/ExcelGuide';
import { sourceName } from './SourceBadge';
import { defaultSourcePosition, importSourceOrder, SourceChooser } from './SourceChooser';

// What one import did: the slips it added to each list (null when the program did not say), and how
// many it left out as already on the bill (none when they were imported anyway).
export interface ImportResult {
  imported: number | null;
  services: number | null;
  expenses: number | null;
  skipped: number | null;
  leftOut: number;
}

interface ImportAnswer {
  Imported?: number;
  Services?: number;
  Expenses?: number;
  Skipped?: number;
  AlreadyOnBill?: number;
}

function guideHeading(source: string): string {
  return `How to export slips from ${sourceName(source)}`;
}

// The side panel that brings slips into a bill: the program they come from, the export file, and a
// guide to making that file. It stays mounted with the bill page, so the choices made in it last
// while the page is shown, however often the panel is closed and opened again.
export function ImportPanel(props: {
  billId: string;
  voucherType: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  // The import of a file has begun (the panel closes); then it either brought its slips in or failed.
  onImportStart?: (file: string) => void;
  onSlipsImported: (result: ImportResult) => void;
  onImportFailed?: () => void;
}) {
  const mounted = useMounted();
  const [position, setPosition] = useState(defaultSourcePosition);
  const [guideOpen, setGuideOpen] = useState(false);
  // What the latest template download did: where it saved the template, or why it could not.
  const [notice, setNotice] = useState<TemplateNotice | null>(null);
  const latestDownload = useRef(0);
  const picker = useFilePicker(props.billId === '' ? undefined : Number(props.billId));
  const source = importSourceOrder[position];
  // "Import them anyway" belongs to the file it was ticked for.
  const [importAnyway, setImportAnyway] = useState(false);
  useEffect(() => setImportAnyway(false), [picker.state.path]);

  const importFile = (path: string) => {
    const { billId, voucherType, onSlipsImported, onImportFailed } = props;
    props.onOpenChange(false);
    props.onImportStart?.(fileName(path));
    const again = importAnyway;
    ImportSlips<ImportAnswer | null>(Number(billId), path, source, voucherType, again).then(
      (answer) => {
        const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? Math.max(0, value) : null);
        onSlipsImported({
          imported: count(answer?.Imported),
          services: count(answer?.Services),
          expenses: count(answer?.Expenses),
          skipped: count(answer?.Skipped),
          leftOut: again ? 0 : (count(answer?.AlreadyOnBill) ?? 0),
        });
      },
      (error) => {
        console.error('ImportSlips failed', error);
        onImportFailed?.();
        if (!mounted.current) return;
        // The panel has closed already: it opens again on the file, saying why nothing came in.
        picker.setState({ ...emptyPicker, path, ...problemOf(error, 'The slips could not be imported') });
        props.onOpenChange(true);
      },
    );
  };

  const download = useCallback(
    (voucherType: string) => {
      const mine = ++latestDownload.current;
      setNotice(null);
      const name = voucherTypeText(voucherType);
      DownloadExcelTemplate(voucherType).then(
        (saved) => {
          if (!mounted.current || mine !== latestDownload.current) return;
          const where = typeof saved === 'string' && saved !== '' ? saved : 'your Downloads folder';
          setNotice({ voucherType, failed: false, text: `Your ${name} template was saved as ${where}`, detail: '' });
        },
        (error) => {
          console.error('DownloadExcelTemplate failed', error);
          if (!mounted.current || mine !== latestDownload.current) return;
          const { problem, problemDetail } = problemOf(error, 'The template could not be downloaded');
          setNotice({ voucherType, failed: true, text: problem, detail: problemDetail });
        },
      );
    },
    [mounted],
  );

  return (
    <Offcanvas
      show={props.open}
      onHide={() => props.onOpenChange(false)}
      placement="end"
      className="import-panel"
      aria-labelledby="import-panel-title"
    >
      <Offcanvas.Header closeButton closeLabel="Close">
        <Offcanvas.Title id="import-panel-title" as="h2" className="brand-gradient import-panel-title">
          Import Slips
        </Offcanvas.Title>
      </Offcanvas.Header>
      <Offcanvas.Body className="import-panel-body">
        <SourceChooser selected={position} onSourceChanged={setPosition} />
        <ImportFilePicker
          format={source}
          voucherType={props.voucherType}
          picker={picker}
          importAnyway={importAnyway}
          onImportAnywayChange={setImportAnyway}
          onImport={importFile}
          onSwitch={(other) => {
            const position = importSourceOrder.indexOf(other);
            if (position < 0) return;
            setPosition(position);
            picker.recount(other, props.voucherType);
          }}
        />
        <CollapsibleSection headerText={guideHeading(source)} open={guideOpen} onToggle={setGuideOpen}>
          <SourceGuide source={source} notice={notice} onDownload={download} onDismissNotice={() => setNotice(null)} />
        </CollapsibleSection>
      </Offcanvas.Body>
    </Offcanvas>
  );
}
