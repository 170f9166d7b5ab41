import { useCallback, useEffect, useRef, useState } from 'react';
import { Button, Form } from 'react-bootstrap';
import { CountSlips, SelectSlipFile } from '../api';
import { countOf, formatCount } from '../display';
import { useMounted } from '../hooks';
import { sourceName } from './SourceBadge';
import { problemOf, SupportDetail } from './SupportDetail';

export interface PickerState {
  path: string;
  status: string;
  canImport: boolean;
  loading: boolean;
  // The program the chosen file seems to come from, when it is not the one it was picked for.
  looksLike: string;
  // The slips in the file, and how many of them the bill holds already.
  count: number;
  alreadyOnBill: number;
  // Why the file cannot be imported, in plain words, and the program's technical reason beneath.
  problem: string;
  problemDetail: string;
}

interface SlipFileResponse {
  Filename?: string;
  NumSlips?: number;
  LooksLike?: string;
  AlreadyOnBill?: number;
  Problem?: string;
  ProblemDetail?: string;
}

export const emptyPicker: PickerState = {
  path: '',
  status: '',
  canImport: false,
  loading: false,
  looksLike: '',
  count: 0,
  alreadyOnBill: 0,
  problem: '',
  problemDetail: '',
};

const plural = (count: number, one: string, many: string) => countOf(count, one, many);

// Said before an import: "12 slips are already on this bill and will not be imported again".
export function alreadyOnBillText(count: number): string {
  return `${plural(count, 'slip is', 'slips are')} already on this bill and will not be imported again`;
}

// Said after it: "12 slips were already on this bill and were not imported again".
export function leftOutText(count: number): string {
  return `${plural(count, 'slip was', 'slips were')} already on this bill and ${count === 1 ? 'was' : 'were'} not imported again`;
}

// What an import did, said as the user counts: "12 slips imported (6 services, 6 expenses), 1
// skipped". Skipped slips go to the bill's Skipped list and are not counted as imported.
export function importSummary(counts: { services: number; expenses: number; skipped: number }): string {
  const services = Math.max(0, counts.services);
  const expenses = Math.max(0, counts.expenses);
  const skipped = Math.max(0, counts.skipped);
  const lists = [services > 0 ? countOf(services, 'service') : '', expenses > 0 ? countOf(expenses, 'expense') : ''].filter(Boolean);
  const imported = `${countOf(services + expenses, 'slip')} imported${lists.length > 0 ? ` (${lists.join(', ')})` : ''}`;
  return skipped > 0 ? `${imported}, ${formatCount(skipped)} skipped` : imported;
}

export function slipCountText(count: number): string {
  return count > 0 ? countOf(count, 'Slip') : '';
}

// The state of the file choice, held by whoever must keep it while the picker itself comes and
// goes (the panel keeps it while the bill page is shown). `choose` asks the program for a file of
// the given format and has it count the slips in it, and those of them the bill already holds.
export function useFilePicker(billId?: number) {
  const bill = billId !== undefined && Number.isInteger(billId) && billId >= 0 ? billId : undefined;
  const [state, setState] = useState<PickerState>(emptyPicker);
  const mounted = useMounted();
  const pending = useRef(0);

  // One answer of the program about a file: its slips counted, or the program it looks like.
  const settle = useCallback(
    (ask: Promise<SlipFileResponse | null>, keptPath: string) => {
      const ticket = ++pending.current;
      ask.then(
        (answer) => {
          if (!mounted.current || ticket !== pending.current) return;
          if (!answer) {
            setState(emptyPicker);
            return;
          }
          const path = answer.Filename ?? '';
          const looksLike = answer.LooksLike ?? '';
          if (looksLike && sourceName(looksLike)) {
            setState({ ...emptyPicker, path, looksLike });
            return;
          }
          if (answer.Problem) {
            setState({ ...emptyPicker, path, problem: answer.Problem, problemDetail: answer.ProblemDetail ?? '' });
            return;
          }
          const count = Math.max(0, Math.trunc(Number(answer.NumSlips) || 0));
          if (count === 0 && path !== '') {
            setState({ ...emptyPicker, path, problem: 'This file has no slips' });
            return;
          }
          const alreadyOnBill = Math.min(count, Math.max(0, Math.trunc(Number(answer.AlreadyOnBill) || 0)));
          setState({ ...emptyPicker, path, status: slipCountText(count), canImport: count > 0 && path !== '', count, alreadyOnBill });
        },
        (error) => {
          console.error('Counting the slips failed', error);
          if (!mounted.current || ticket !== pending.current) return;
          // The file stays named, so the user sees which one was refused.
          setState({ ...emptyPicker, path: keptPath, ...problemOf(error, 'The slips of this file could not be counted') });
        },
      );
    },
    [mounted],
  );

  const choose = useCallback(
    (format: string, voucherType: string) => {
      // While the dialog is open nothing can be imported: the field shows "Loading", not a path.
      setState((s) => ({ ...s, path: 'Loading', canImport: false, loading: true, looksLike: '', alreadyOnBill: 0, problem: '', problemDetail: '' }));
      settle(SelectSlipFile<SlipFileResponse | null>(format, voucherType, bill), '');
    },
    [settle, bill],
  );

  // Counts the chosen file again as another program's export (after the user switched to it).
  const recount = useCallback(
    (format: string, voucherType: string) => {
      const path = state.path;
      if (!path || state.loading) return;
      setState((s) => ({ ...s, status: '', canImport: false, loading: true, looksLike: '', alreadyOnBill: 0, problem: '', problemDetail: '' }));
      settle(CountSlips<SlipFileResponse | null>(path, format, voucherType, bill), path);
    },
    [settle, state.path, state.loading, bill],
  );

  return { state, choose, recount, setState };
}

export type FilePicker = ReturnType<typeof useFilePicker>;

// The last part of a path, the file's own name (browser mode keeps an upload in a private folder
// whose path means nothing to the user).
export function fileName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut >= 0 ? path.slice(cut + 1) : path;
}

// A grey strip: the folder button that opens the file dialog, the chosen path, the number of
// slips in it and the "Import" button; below it, how many of them the bill holds already, with the
// choice to import those again all the same.
export function ImportFilePicker(props: {
  format: string;
  voucherType: string;
  picker: FilePicker;
  importAnyway: boolean;
  onImportAnywayChange: (importAnyway: boolean) => void;
  onImport: (path: string) => void;
  // Switches the panel to the program the chosen file looks like.
  onSwitch: (source: string) => void;
}) {
  const { state } = props.picker;
  const already = state.canImport ? state.alreadyOnBill : 0;
  // A file whose every slip is on the bill brings nothing unless imported anyway.
  const importable = state.canImport && (state.count > already || props.importAnyway);
  const importFile = () => {
    const path = state.path;
    props.picker.setState(emptyPicker);
    props.onImport(path);
  };
  const other = sourceName(state.looksLike);

  // The folder button is disabled while the dialog is open, and the browser then takes the focus
  // from it (to the page, or the panel holding the picker). When the answer comes with the focus
  // still there, it goes to the next step: Import for a file ready to import, the switch for
  // another program's file, else the folder button.
  const folderButton = useRef<HTMLButtonElement>(null);
  const importButton = useRef<HTMLButtonElement>(null);
  const switchButton = useRef<HTMLButtonElement>(null);
  const anywayBox = useRef<HTMLInputElement>(null);
  const wasLoading = useRef(state.loading);
  useEffect(() => {
    const answered = wasLoading.current && !state.loading;
    wasLoading.current = state.loading;
    if (!answered) return;
    const focused = document.activeElement;
    if (focused && focused !== document.body && !focused.contains(folderButton.current)) return;
    const next = importable ? importButton : already > 0 ? anywayBox : other ? switchButton : folderButton;
    next.current?.focus();
  }, [state.loading, importable, already, other]);

  return (
    <>
      <div className="import-file-picker">
        <button
          type="button"
          ref={folderButton}
          className="folder-button"
          aria-label="Select Export File"
          title="Select Export File"
          disabled={state.loading}
          onClick={() => props.picker.choose(props.format, props.voucherType)}
        >
          <i className="bi bi-folder2-open" aria-hidden="true" />
        </button>
        <input
          className="form-control import-path data"
          aria-label="Export file"
          readOnly
          tabIndex={-1}
          value={fileName(state.path)}
          placeholder="No file chosen"
          title={state.path}
        />
        {state.status && (
          <span className="import-status" role="status">
            {state.status}
          </span>
        )}
        <Button
          ref={importButton}
          variant="primary"
          className="import-button"
          disabled={!importable}
          onClick={importFile}
        >
          <i className="bi bi-receipt me-1" aria-hidden="true" />
          Import
        </Button>
      </div>
      {already > 0 && (
        <div className="already-on-bill alert alert-info">
          <span id="already-on-bill-text" role="status">
            {alreadyOnBillText(already)}
          </span>
          <Form.Check
            id="import-anyway"
            ref={anywayBox}
            label="Import them anyway"
            aria-describedby="already-on-bill-text"
            checked={props.importAnyway}
            onChange={(event) => props.onImportAnywayChange(event.target.checked)}
          />
        </div>
      )}
      {state.problem && (
        <div className="import-problem alert alert-danger" role="alert">
          <p className="import-problem-text">{state.problem}</p>
          {state.problemDetail && <SupportDetail className="import-problem-detail" detail={state.problemDetail} />}
        </div>
      )}
      {other && (
        <div className="looks-like alert alert-warning" role="status">
          <span>{`This looks like a ${other} export`}</span>
          <Button ref={switchButton} size="sm" variant="primary" onClick={() => props.onSwitch(state.looksLike)}>
            {`Switch to ${other}`}
          </Button>
        </div>
      )}
    </>
  );
}
