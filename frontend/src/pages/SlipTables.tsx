import { Form, OverlayTrigger, Table, Tooltip } from 'react-bootstrap';
import { IconButton } from '../components/IconButton';
import { MappingBadge } from '../components/MappingBadge';
import { formatMoney, formatQuantity, formatRate } from '../display';
import type { SlipRow } from './slipRows';

const rateNote = 'If this rate is incorrect, the correct one will be applied when your slips are uploaded to eVoucher';

function RateHeading({ id }: { id: string }) {
  return (
    <>
      Rate{' '}
      <OverlayTrigger placement="top" overlay={<Tooltip id={`${id}-text`}>{rateNote}</Tooltip>}>
        <i id={id} className="bi bi-info-circle rate-tip" aria-label={rateNote} tabIndex={0} />
      </OverlayTrigger>
    </>
  );
}

// A row's units, rate, amount and description, alike in every table.
function SlipFigures({ row }: { row: SlipRow }) {
  return (
    <>
      <td className="slip-figure">{formatQuantity(row.units)}</td>
      <td className="slip-figure">{formatRate(row.rate)}</td>
      <td className="slip-figure">{formatMoney(row.amount)}</td>
      <td className="slip-description" title={row.description}>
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

function Tools({ slipId, actions }: { slipId: number; actions: SlipActions }) {
  return (
    <td className="slip-tools">
      <IconButton icon="box-arrow-right" label="Move" onClick={() => actions.onMove(slipId)} />
      {actions.onEdit && <IconButton icon="pencil-square" label="Edit" onClick={() => actions.onEdit?.(slipId)} />}
      <IconButton icon="trash" label="Delete" onClick={() => actions.onDelete(slipId)} />
    </td>
  );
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
}) {
  const { kind, rows, selection, uploaded } = props;
  const ticked = rows.filter((_, i) => selection.has(i)).length;
  const allTicked = rows.length > 0 && ticked === rows.length;
  return (
    <Table striped hover size="sm" className={`slip-table ${kind}-table`}>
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
          {!uploaded && <th className="slip-tools" aria-label="Tools" />}
        </tr>
      </thead>
      <tbody>
        {rows.map((row, i) => (
          <tr key={i} data-slip-id={i}>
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
              <MappingBadge sourceName={row.sourceType} targetName={row.targetType} onTargetClick={() => props.onAssign(i)} />
            </td>
            <SlipFigures row={row} />
            {!uploaded && <Tools slipId={i} actions={props.actions} />}
          </tr>
        ))}
      </tbody>
    </Table>
  );
}

// Slips that import could not take, with the reasons; they can only be moved to the expenses or
// deleted.
export function SkippedTable(props: { rows: SlipRow[]; uploaded: boolean; actions: SlipActions }) {
  return (
    <Table striped hover size="sm" className="slip-table skipped-table">
      <thead>
        <tr>
          <th className="slip-date">Date</th>
          <th>Error</th>
          <th>Type</th>
          <th className="slip-figure">Units</th>
          <th className="slip-figure">Rate</th>
          <th className="slip-figure">Amount</th>
          <th className="slip-description">Description</th>
          {!props.uploaded && <th className="slip-tools" aria-label="Tools" />}
        </tr>
      </thead>
      <tbody>
        {props.rows.map((row, i) => (
          <tr key={i} data-slip-id={i}>
            <td className="slip-date">{row.date}</td>
            <td className="slip-errors">
              {row.validationErrors.map((error, e) => (
                <div key={e}>{error}</div>
              ))}
            </td>
            <td className="slip-category">{row.sourceType}</td>
            <SlipFigures row={row} />
            {!props.uploaded && <Tools slipId={i} actions={props.actions} />}
          </tr>
        ))}
      </tbody>
    </Table>
  );
}
