import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Alert, Button, Table } from 'react-bootstrap';
import { useNavigate, useParams } from 'react-router-dom';
import { AuditBill, GetBill, RoundSlipsForEntry } from '../api';
import { RowSpace } from '../components/RowSpace';
import { useRowWindow } from '../components/rowWindow';
import { FixMethods, SlipTypes } from '../constants';
import { voucherTypeText } from '../display';
import { allGood, blocks, canContinue, checkRows, isNote, isWarning, type AuditAnswer, type CheckRow } from '../flow/checkRows';
import type { FlowBill } from '../flow/records';
import type { SlipRecord } from './slipRows';
import { useMounted } from '../hooks';
import { BillFlowFrame, WaitingLine } from './BillFlowFrame';

type CheckedBill = FlowBill & { ServiceSlips?: SlipRecord[] | null; ExpenseSlips?: SlipRecord[] | null };

const checkBox = (table: HTMLTableElement) => table.closest('.check-table');
const errorText = (error: unknown) => (typeof error === 'string' ? error : String(error));

// A row that leads elsewhere when chosen: a slip to edit, or the bill's skipped slips.
const leads = (row: CheckRow) => !row.verified && (row.fix === FixMethods.Slip || row.fix === FixMethods.Skipped);

// The slips of the rounding rows, by list, each once.
function roundingRequest(billId: number, rows: CheckRow[]) {
  const positions = (kind: CheckRow['kind']) =>
    Array.from(new Set(rows.filter((row) => row.kind === kind && row.fix === FixMethods.Round).map((row) => row.position))).sort((a, b) => a - b);
  return [
    { BillId: billId, SlipType: SlipTypes.Service, SlipIds: positions('service') },
    { BillId: billId, SlipType: SlipTypes.Expense, SlipIds: positions('expense') },
  ].filter((request) => request.SlipIds.length > 0);
}

function FindingIcon({ row }: { row: CheckRow }) {
  const warning = isWarning(row);
  if (isNote(row))
    return (
      <>
        <i aria-hidden="true" className="bi bi-info-circle" />
        <span className="visually-hidden">Note: </span>
      </>
    );
  return (
    <>
      <i aria-hidden="true" className={`bi ${warning ? 'bi-exclamation-triangle' : 'bi-x-circle'}`} />
      <span className="visually-hidden">{warning ? 'Warning: ' : 'Error: '}</span>
    </>
  );
}

// The first stage of an upload: the audit of every slip, with a way to each slip to fix, numbers
// eVoucher cannot take rounded in one click, and warnings that need only a look.
export function HealthCheckPage() {
  const { id } = useParams();
  const billId = Number(id);
  const navigate = useNavigate();
  const mounted = useMounted();
  const [bill, setBill] = useState<CheckedBill | null>(null);
  const [answer, setAnswer] = useState<AuditAnswer | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [auditError, setAuditError] = useState('');
  // A rounding under way (its buttons wait), and one that failed.
  const [rounding, setRounding] = useState(false);
  const [roundError, setRoundError] = useState('');
  const notice = useRef<HTMLDivElement>(null);

  // The bill and its audit, read afresh; only the latest check's answers are shown.
  const latestCheck = useRef(0);
  const check = useCallback(() => {
    const mine = ++latestCheck.current;
    const current = () => mounted.current && mine === latestCheck.current;
    const request = { BillId: billId };
    return GetBill<CheckedBill>(request)
      .then((record) => {
        if (current()) setBill(record);
      })
      .catch((error) => console.error('GetBill failed', error))
      .then(() =>
        AuditBill<AuditAnswer>(request)
          .then((audit) => {
            if (!current()) return;
            setAnswer(audit);
            setAuditError('');
          })
          .catch((error) => {
            console.error('AuditBill failed', error);
            // A check that did not run has found nothing, but it has not passed either.
            if (current()) setAuditError(errorText(error));
          }),
      )
      .finally(() => {
        if (current()) setLoaded(true);
      });
  }, [billId, mounted]);

  useEffect(() => {
    setLoaded(false);
    check();
  }, [check]);

  const rows = useMemo<CheckRow[]>(() => checkRows(answer, bill), [answer, bill]);
  const table = useRef<HTMLTableElement>(null);
  const rowWindow = useRowWindow(table, rows.length, { scroller: checkBox, rowHeight: 39, shown: loaded });

  const typeText = voucherTypeText(bill?.Summary?.VoucherType);
  const title = typeText ? `${typeText} Health Check` : 'Health Check';
  const ready = !auditError && canContinue(rows);
  const good = ready && allGood(rows);
  const billFinding = rows.find((row) => row.kind === 'bill' && blocks(row));
  const roundRows = rows.filter((row) => !row.verified && row.fix === FixMethods.Round);

  const open = (row: CheckRow) => {
    if (row.verified) return;
    if (row.fix === FixMethods.Skipped) navigate(`/bills/${id}/skipped`);
    else if (row.fix === FixMethods.Slip && (row.kind === 'service' || row.kind === 'expense'))
      navigate(`/bills/${id}/${row.kind === 'service' ? 'services' : 'expenses'}?slip=${row.position}`);
  };

  // Rounds the slips of the rows given, then checks the bill again; the focus goes to the notice,
  // which says what is left to do (the button pressed may be gone).
  const round = (chosen: CheckRow[]) => {
    if (rounding) return;
    const requests = roundingRequest(billId, chosen);
    if (requests.length === 0) return;
    setRounding(true);
    setRoundError('');
    requests
      .reduce<Promise<unknown>>((done, request) => done.then(() => RoundSlipsForEntry(request)), Promise.resolve())
      .catch((error) => {
        console.error('RoundSlipsForEntry failed', error);
        if (mounted.current) setRoundError(errorText(error));
      })
      .then(check)
      .finally(() => {
        if (!mounted.current) return;
        setRounding(false);
        notice.current?.focus();
      });
  };

  const continueButton = (
    <Button id="health-check-continue" variant="primary" onClick={() => navigate(`/bills/${id}/chooseaccount`)}>
      Continue <i aria-hidden="true" className="bi bi-arrow-right" />
    </Button>
  );

  let summary;
  if (auditError) {
    summary = (
      <Alert variant="danger" className="check-notice" id="health-check-failed">
        <span className="check-notice-text">
          <i aria-hidden="true" className="bi bi-exclamation-triangle" /> The health check could not be run: {auditError}
        </span>
      </Alert>
    );
  } else if (good) {
    summary = (
      <Alert variant="success" className="check-notice" id="health-check-passed">
        <span className="check-notice-text">
          <i aria-hidden="true" className="bi bi-check-circle" /> Everything looks great!
        </span>
        {continueButton}
      </Alert>
    );
  } else if (ready) {
    summary = (
      <Alert variant="warning" className="check-notice" id="health-check-warnings">
        <span className="check-notice-text">
          <i aria-hidden="true" className="bi bi-exclamation-triangle" /> Your slips can be entered. Please look over the warnings
          below.
        </span>
        {continueButton}
      </Alert>
    );
  } else {
    summary = (
      <Alert variant="danger" className="check-notice" id="health-check-issues">
        <span className="check-notice-text">
          <i aria-hidden="true" className="bi bi-exclamation-triangle" /> {billFinding?.message || 'There are some issues to fix...'}
        </span>
        {roundRows.length > 1 && (
          <Button id="health-check-round-all" variant="primary" disabled={rounding} onClick={() => round(roundRows)}>
            Round all
          </Button>
        )}
      </Alert>
    );
  }

  return (
    <BillFlowFrame bill={bill} step={2} title={title} backPath={`/bills/${id}`} fill>
      {!loaded ? (
        <WaitingLine text="Checking your slips..." />
      ) : (
        <div className="health-check">
          <div ref={notice} tabIndex={-1} className="check-summary" aria-live="polite">
            {summary}
            {roundError && (
              <Alert variant="danger" className="check-notice" id="health-check-round-failed">
                <span className="check-notice-text">{`The slips could not be rounded: ${roundError}`}</span>
              </Alert>
            )}
          </div>
          {rows.length > 0 && (
            <div className="check-table" role="region" aria-label="Slips checked" tabIndex={0}>
              <Table hover size="sm" className="mb-0" ref={table}>
                <tbody>
                  <RowSpace height={rowWindow.spaceBefore} columns={2} />
                  {rowWindow.positions.map((i) => {
                    const row = rows[i];
                    const fixable = leads(row);
                    const classes = ['check-row', fixable ? 'fixable' : '', isWarning(row) ? 'check-row-warning' : ''].filter(Boolean);
                    return (
                      <tr
                        key={i}
                        ref={rowWindow.measure}
                        data-index={i}
                        id={`check-row-${i}`}
                        className={classes.join(' ')}
                        data-verified={row.verified ? 'true' : 'false'}
                        data-level={row.verified ? undefined : row.level}
                        tabIndex={fixable ? 0 : undefined}
                        role={fixable ? 'link' : undefined}
                        onClick={() => open(row)}
                        onKeyDown={(event) => {
                          if (event.key === 'Enter') open(row);
                        }}
                      >
                        <td className="check-identifier" title={row.identifier}>
                          {row.identifier}
                        </td>
                        {row.verified ? (
                          <td className="check-verified">
                            <i aria-hidden="true" className="bi bi-check-circle" /> Verified
                          </td>
                        ) : (
                          <td className={isWarning(row) ? 'check-finding check-warning' : 'check-finding'}>
                            <FindingIcon row={row} /> <span className="check-message">{row.message}</span>{' '}
                            {row.fix === FixMethods.Round && (
                              <Button
                                size="sm"
                                variant="outline-primary"
                                className="check-round"
                                disabled={rounding}
                                onClick={(event) => {
                                  event.stopPropagation();
                                  round([row]);
                                }}
                              >
                                Round<span className="visually-hidden">{` ${row.identifier}`}</span>
                              </Button>
                            )}
                            {fixable && <i aria-hidden="true" className="bi bi-chevron-right check-chevron" />}
                          </td>
                        )}
                      </tr>
                    );
                  })}
                  <RowSpace height={rowWindow.spaceAfter} columns={2} />
                </tbody>
              </Table>
            </div>
          )}
        </div>
      )}
    </BillFlowFrame>
  );
}
