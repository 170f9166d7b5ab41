import { useCallback, useRef, useState } from 'react';
import { Button } from 'react-bootstrap';
import { SelectSlipFile } from '../api';
import { useMounted } from '../hooks';

export interface PickerState {
  path: string;
  status: string;
  canImport: boolean;
  loading: boolean;
}

interface SlipFileResponse {
  Filename?: string;
  NumSlips?: number;
}

const emptyPicker: PickerState = { path: '', status: '', canImport: false, loading: false };

export function slipCountText(count: number): string {
  if (count === 1) return '1 Slip';
  return count > 1 ? `${count} Slips` : '';
}

// The state of the file choice, held by whoever must keep it while the picker itself comes and
// goes (the panel keeps it while the bill page is shown). `choose` asks the program for a file of
// the given format and has it count the slips in it.
export function useFilePicker() {
  const [state, setState] = useState<PickerState>(emptyPicker);
  const mounted = useMounted();
  const pending = useRef(0);

  const choose = useCallback(
    (format: string, voucherType: string) => {
      const ticket = ++pending.current;
      // While the dialog is open nothing can be imported: the field shows "Loading", not a path.
      setState((s) => ({ ...s, path: 'Loading', canImport: false, loading: true }));
      SelectSlipFile<SlipFileResponse | null>(format, voucherType).then(
        (answer) => {
          if (!mounted.current || ticket !== pending.current) return;
          if (!answer) {
            setState(emptyPicker);
            return;
          }
          const count = Number(answer.NumSlips) || 0;
          const path = answer.Filename ?? '';
          setState({ path, status: slipCountText(count), canImport: count > 0 && path !== '', loading: false });
        },
        (error) => {
          console.error('SelectSlipFile failed', error);
          if (!mounted.current || ticket !== pending.current) return;
          setState({ path: '', status: 'Invalid file', canImport: false, loading: false });
        },
      );
    },
    [mounted],
  );

  return { state, choose, setState };
}

export type FilePicker = ReturnType<typeof useFilePicker>;

// The last part of a path, the file's own name (browser mode keeps an upload in a private folder
// whose path means nothing to the user).
export function fileName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut >= 0 ? path.slice(cut + 1) : path;
}

// A grey strip: the folder button that opens the file dialog, the chosen path, the number of
// slips in it and the "Import" button.
export function ImportFilePicker(props: {
  format: string;
  voucherType: string;
  picker: FilePicker;
  onImport: (path: string) => void;
}) {
  const { state } = props.picker;
  const importFile = () => {
    const path = state.path;
    props.picker.setState(emptyPicker);
    props.onImport(path);
  };
  return (
    <div className="import-file-picker">
      <button
        type="button"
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
        value={state.loading ? state.path : fileName(state.path)}
        placeholder="No file chosen"
        title={state.path}
      />
      {state.status && (
        <span className={`import-status${state.canImport ? '' : ' invalid'}`} role="status">
          {state.status}
        </span>
      )}
      <Button variant="primary" className="import-button" disabled={!state.canImport} onClick={importFile}>
        <i className="bi bi-receipt me-1" aria-hidden="true" />
        Import
      </Button>
    </div>
  );
}
