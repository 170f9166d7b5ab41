import { useEffect, useRef } from 'react';
import { Form, OverlayTrigger, Table, Tooltip } from 'react-bootstrap';
import { IconButton } from '../components/IconButton';
import { RowSpace } from '../components/RowSpace';
import { useRowWindow, type RowWindow } from '../components/rowWindow';
import { MappingBadge } from '../components/MappingBadge';
import { codeName, type CodeNames } from '../codeNames';
import { formatMoney, formatQuantity, formatRate } from '../display';
import type { SlipRow } from './slipRows';

const rateNote = 'If this rate is incorrect, the correct one will be applied when your slips are uploaded to eVoucher';

function RateHeading({ id }: { id: string }) {
  return (
    <>
      Rate{' '}
      <OverlayTrigger placement="top" overlay={<Tooltip id={`${id}-text`}>{rateNote}</Tooltip>}>
        <button type="button" id={id} className="rate-tip" aria-label="About the rates" aria-describedby={`${id}-note`}>
          <i aria-hidden="true" className="bi bi-info-circle" />
          <span id={`${id}-note`} className="visually-hidden">
            {rateNote}
          </span>
        </button>
      </OverlayTrigger>
    </>
  );
}

// A slip eVoucher refused at the last upload: a mark whose reason shows on hover and on keyboard
// focus, and is read out by screen readers.
function RefusalMark({ id, reason }: { id: string; reason: string }) {
  const text = `Refused by eVoucher: ${reason}`;
  return (
    <OverlayTrigger placement="top" overlay={<Tooltip id={`${id}-reason`}>{text}</Tooltip>}>
      <span className="refusal-mark" role="img" tabIndex={0} aria-label={text} id={id}>
        <i aria-hidden="true" className="bi bi-exclamation-octagon-fill" />
      </span>
    </OverlayTrigger>
  );
}

// A row's units, rate, amount and description, alike in every table; the description begins with
// the mark of a slip eVoucher refused (the description's cell gives way, the other columns keep
// their width).
function SlipFigures({ row, refusalId }: { row: SlipRow; refusalId?: string }) {
  return (
    <>
      <td className="slip-figure">{formatQuantity(row.units)}</td>
      <td className="slip-figure">{formatRate(row.rate)}</td>
      <td className="slip-figure">{formatMoney(row.amount)}</td>
      <td className="slip-description" title={row.description}>
        {refusalId && row.refusal && <RefusalMark id={refusalId} reason={row.refusal} />}
        {row.description}
      </td>
    </>
  );
}

export interface SlipActions {
  onMove: (slipId: number) => void;
  onEdit?: (slipId: number) => void;
  onDelete: (slipId: number) => void;
}

// Each tool is named with its slip ("Edit slip of Sep 15, 2023"), so a screen reader's list of
// buttons tells the rows apart; the tooltip keeps the short word.
function Tools({ slipId, row, actions }: { slipId: number; row: SlipRow; actions: SlipActions }) {
  const of = `slip of ${row.date || 'no date'}`;
  return (
    <td className="slip-tools">
      <IconButton icon="box-arrow-right" label={`Move ${of}`} title="Move" onClick={() => actions.onMove(slipId)} />
      {actions.onEdit && <IconButton icon="pencil-square" label={`Edit ${of}`} title="Edit" onClick={() => actions.onEdit?.(slipId)} />}
      <IconButton icon="trash" label={`Delete ${of}`} title="Delete" onClick={() => actions.onDelete(slipId)} />
    </td>
  );
}

// Every table scrolls inside the bill's tab box.
const tabBox = (table: HTMLTableElement) => table.closest('.tab-content');
// A row of a small table, as drawn; taller rows (several errors) are measured as they come.
const slipRowHeight = 33;

function useSlipRows(count: number, shown: boolean, focus: number | undefined) {
  const table = useRef<HTMLTableElement>(null);
  const rowWindow = useRowWindow(table, count, { scroller: tabBox, rowHeight: slipRowHeight, shown });
  const { bringIntoView } = rowWindow;
  useEffect(() => {
    if (shown && focus !== undefined && focus < count) bringIntoView(focus);
  }, [shown, focus, count, bringIntoView]);
  return { table, rowWindow };
}

// What every drawn row carries: its place for the window and the page, its stripe, and whether it is
// the slip the page was opened to show.
function rowProps(i: number, rowWindow: RowWindow, focus: number | undefined) {
  const classes = [i % 2 === 0 ? 'stripe' : '', i === focus ? 'slip-focused' : ''].filter(Boolean).join(' ');
  return {
    'data-index': i,
    'data-slip-id': i,
    ref: rowWindow.measure,
    className: classes || undefined,
    'aria-current': i === focus ? ('true' as const) : undefined,
  };
}

// The services or expenses of a bill: each row can be ticked for the strip's actions (unless the
// bill is uploaded) and has its code, figures and tools.
export function SlipTable(props: {
  kind: 'service' | 'expense';
  rows: SlipRow[];
  selection: ReadonlySet<number>;
  uploaded: boolean;
  onTick: (slipId: number, ticked: boolean) => void;
  onTickAll: (ticked: boolean) => void;
  onAssign: (slipId: number) => void;
  actions: SlipActions;
  codeNames: CodeNames;
  shown: boolean;
  focus?: number;
}) {
  const { kind, rows, selection, uploaded, focus } = props;
  const { table, rowWindow } = useSlipRows(rows.length, props.shown, focus);
  let ticked = 0;
  for (const i of selection) if (i < rows.length) ticked++;
  const allTicked = rows.length > 0 && ticked === rows.length;
  const columns = uploaded ? 6 : 7;
  return (
    <Table hover size="sm" className={`slip-table ${kind}-table`} ref={table}>
      <thead>
        <tr>
          <th className="slip-date">
            {!uploaded && (
              <Form.Check
                inline
                id={`all${kind === 'service' ? 'Service' : 'Expense'}SlipSelections`}
                className="select-all"
                aria-label={`Select all ${kind} slips`}
                checked={allTicked}
                ref={(input: HTMLInputElement | null) => {
                  if (input) input.indeterminate = ticked > 0 && !allTicked;
                }}
                onChange={(event) => props.onTickAll(event.target.checked)}
              />
            )}
            Date
          </th>
          <th>{kind === 'service' ? 'Service Type' : 'Expense Type'}</th>
          <th className="slip-figure">{kind === 'service' ? 'Hours' : 'Units'}</th>
          <th className="slip-figure">
            <RateHeading id={`${kind}-rate-tip`} />
          </th>
          <th className="slip-figure">Amount</th>
          <th className="slip-description">Description</th>
          {!uploaded && <th className="slip-tools">
              <span className="visually-hidden">Tools</span>
            </th>}
        </tr>
      </thead>
      <tbody>
        <RowSpace height={rowWindow.spaceBefore} columns={columns} />
        {rowWindow.positions.map((i) => {
          const row = rows[i];
          const drawn = rowProps(i, rowWindow, focus);
          return (
            <tr key={i} {...drawn} className={row.refusal ? `${drawn.className ?? ''} slip-refused`.trim() : drawn.className}>
              <td className="slip-date">
                {uploaded ? (
                  row.date
                ) : (
                  <Form.Check
                    id={`${kind}SlipSelection${i}`}
                    label={row.date}
                    aria-label={row.date ? undefined : `Slip ${i + 1}`}
                    checked={selection.has(i)}
                    onChange={(event) => props.onTick(i, event.target.checked)}
                  />
                )}
              </td>
              <td>
                <MappingBadge sourceName={row.sourceType} targetName={codeName(props.codeNames, row.targetType)} onTargetClick={() => props.onAssign(i)} />
              </td>
              <SlipFigures row={row} refusalId={`${kind}-refusal-${i}`} />
              {!uploaded && <Tools slipId={i} row={row} actions={props.actions} />}
            </tr>
          );
        })}
        <RowSpace height={rowWindow.spaceAfter} columns={columns} />
      </tbody>
    </Table>
  );
}

// Slips that import could not take, with the reasons; they can only be moved to the expenses or
// deleted.
export function SkippedTable(props: { rows: SlipRow[]; uploaded: boolean; actions: SlipActions; shown: boolean }) {
  const { table, rowWindow } = useSlipRows(props.rows.length, props.shown, undefined);
  const columns = props.uploaded ? 7 : 8;
  return (
    <Table hover size="sm" className="slip-table skipped-table" ref={table}>
      <thead>
        <tr>
          <th className="slip-date">Date</th>
          <th>Error</th>
          <th>Type</th>
          <th className="slip-figure">Units</th>
          <th className="slip-figure">Rate</th>
          <th className="slip-figure">Amount</th>
          <th className="slip-description">Description</th>
          {!props.uploaded && <th className="slip-tools">
              <span className="visually-hidden">Tools</span>
            </th>}
        </tr>
      </thead>
      <tbody>
        <RowSpace height={rowWindow.spaceBefore} columns={columns} />
        {rowWindow.positions.map((i) => {
          const row = props.rows[i];
          return (
            <tr key={i} {...rowProps(i, rowWindow, undefined)}>
              <td className="slip-date">{row.date}</td>
              <td className="slip-errors">
                {row.validationErrors.map((error, e) => (
                  <div key={e}>{error}</div>
                ))}
              </td>
              <td className="slip-category">{row.sourceType}</td>
              <SlipFigures row={row} />
              {!props.uploaded && <Tools slipId={i} row={row} actions={props.actions} />}
            </tr>
          );
        })}
        <RowSpace height={rowWindow.spaceAfter} columns={columns} />
      </tbody>
    </Table>
  );
}
