import { useCallback, useEffect, useRef, useState } from 'react';
import { Offcanvas } from 'react-bootstrap';
import { DownloadExcelTemplate, ImportSlips } from '../api';
import { showError, useMounted } from '../hooks';
import { CollapsibleSection } from './CollapsibleSection';
import { fileName, ImportFilePicker, useFilePicker } from './ImportFilePicker';

// What one import did: the slips it added, and how many it left out as already on the bill (none
// when they were imported anyway).
export interface ImportResult {
  imported: number | null;
  leftOut: number;
}

interface ImportAnswer {
  Imported?: number;
  AlreadyOnBill?: number;
}
import { SourceGuide } from './guides/SourceGuide';
import { templateVoucherTypes } from './guides/ExcelGuide';
import { sourceName } from './SourceBadge';
import { defaultSourcePosition, importSourceOrder, SourceChooser } from './SourceChooser';

const noticeShowMs = 3000;

function guideHeading(source: string): string {
  return `How to export slips from ${sourceName(source)}`;
}

function noNotices(): Record<string, boolean> {
  return Object.fromEntries(templateVoucherTypes.map((voucherType) => [voucherType, false]));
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
  const [notices, setNotices] = useState(noNotices);
  const noticeTimers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const picker = useFilePicker(props.billId === '' ? undefined : Number(props.billId));
  const source = importSourceOrder[position];
  // "Import them anyway" belongs to the file it was ticked for.
  const [importAnyway, setImportAnyway] = useState(false);
  useEffect(() => setImportAnyway(false), [picker.state.path]);

  useEffect(() => {
    const timers = noticeTimers.current;
    return () => timers.forEach((timer) => clearTimeout(timer));
  }, []);

  const importFile = (path: string) => {
    const { billId, voucherType, onSlipsImported, onImportFailed } = props;
    props.onOpenChange(false);
    props.onImportStart?.(fileName(path));
    const again = importAnyway;
    ImportSlips<ImportAnswer | null>(Number(billId), path, source, voucherType, again).then(
      (answer) => {
        const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? Math.max(0, value) : null);
        onSlipsImported({ imported: count(answer?.Imported), leftOut: again ? 0 : (count(answer?.AlreadyOnBill) ?? 0) });
      },
      (error) => {
        console.error('ImportSlips failed', error);
        onImportFailed?.();
        // The panel has closed already; without this the user would never learn that nothing came in.
        showError(error);
      },
    );
  };

  const download = useCallback(
    (voucherType: string) => {
      noticeTimers.current.forEach((timer) => clearTimeout(timer));
      noticeTimers.current.clear();
      setNotices(noNotices());
      DownloadExcelTemplate(voucherType).then(
        () => {
          if (!mounted.current) return;
          setNotices((shown) => ({ ...shown, [voucherType]: true }));
          clearTimeout(noticeTimers.current.get(voucherType));
          noticeTimers.current.set(
            voucherType,
            setTimeout(() => {
              noticeTimers.current.delete(voucherType);
              setNotices((shown) => ({ ...shown, [voucherType]: false }));
            }, noticeShowMs),
          );
        },
        (error) => console.error('DownloadExcelTemplate failed', error),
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
          <SourceGuide source={source} notices={notices} onDownload={download} />
        </CollapsibleSection>
      </Offcanvas.Body>
    </Offcanvas>
  );
}
