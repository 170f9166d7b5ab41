import { useEffect, useMemo, useRef, useState } from 'react';
import { Alert, Button, Table } from 'react-bootstrap';
import { useNavigate, useParams } from 'react-router-dom';
import { AuditBill, GetBill } from '../api';
import { RowSpace } from '../components/RowSpace';
import { useRowWindow } from '../components/rowWindow';
import { FixMethods } from '../constants';
import { voucherTypeText } from '../display';
import { allGood, checkRows, type AuditAnswer, type CheckRow } from '../flow/checkRows';
import type { FlowBill } from '../flow/records';
import type { SlipRecord } from './slipRows';
import { useMounted } from '../hooks';
import { BillFlowFrame, WaitingLine } from './BillFlowFrame';

type CheckedBill = FlowBill & { ServiceSlips?: SlipRecord[] | null; ExpenseSlips?: SlipRecord[] | null };

const checkBox = (table: HTMLTableElement) => table.closest('.check-table');

// The first step of an upload: the audit of every slip, with a way back to each slip to fix.
export function HealthCheckPage() {
  const { id } = useParams();
  const navigate = useNavigate();
  const mounted = useMounted();
  const [bill, setBill] = useState<CheckedBill | null>(null);
  const [answer, setAnswer] = useState<AuditAnswer | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [auditError, setAuditError] = useState('');

  useEffect(() => {
    const request = { BillId: Number(id) };
    setLoaded(false);
    GetBill<CheckedBill>(request)
      .then((record) => {
        if (mounted.current) setBill(record);
      })
      .catch((error) => console.error('GetBill failed', error))
      .finally(() =>
        AuditBill<AuditAnswer>(request)
          .then((answer) => {
            if (mounted.current) setAnswer(answer);
          })
          .catch((error) => {
            console.error('AuditBill failed', error);
            // A check that did not run has found nothing, but it has not passed either.
            if (mounted.current) setAuditError(typeof error === 'string' ? error : String(error));
          })
          .finally(() => {
            if (mounted.current) setLoaded(true);
          }),
      );
  }, [id, mounted]);

  const rows = useMemo<CheckRow[]>(() => checkRows(answer, bill), [answer, bill]);
  const table = useRef<HTMLTableElement>(null);
  const rowWindow = useRowWindow(table, rows.length, { scroller: checkBox, rowHeight: 39, shown: loaded });

  const typeText = voucherTypeText(bill?.Summary?.VoucherType);
  const title = typeText ? `${typeText} Health Check` : 'Health Check';
  const good = allGood(rows) && !auditError;

  const open = (row: CheckRow) => {
    if (row.verified || row.fix !== FixMethods.Slip) return;
    navigate(`/bills/${id}/${row.kind === 'service' ? 'services' : 'expenses'}?slip=${row.position}`);
  };

  return (
    <BillFlowFrame bill={bill} step={2} title={title} backPath={`/bills/${id}`} fill>
      {!loaded ? (
        <WaitingLine text="Checking your slips..." />
      ) : (
        <div className="health-check">
          {auditError ? (
            <Alert variant="danger" className="check-notice" id="health-check-failed">
              <span className="check-notice-text">
                <i aria-hidden="true" className="bi bi-exclamation-triangle" /> The health check could not be run: {auditError}
              </span>
            </Alert>
          ) : good ? (
            <Alert variant="success" className="check-notice" id="health-check-passed">
              <span className="check-notice-text">
                <i aria-hidden="true" className="bi bi-check-circle" /> Everything looks great!
              </span>
              <Button id="health-check-continue" variant="primary" onClick={() => navigate(`/bills/${id}/chooseaccount`)}>
                Continue <i aria-hidden="true" className="bi bi-arrow-right" />
              </Button>
            </Alert>
          ) : (
            <Alert variant="danger" className="check-notice" id="health-check-issues">
              <span className="check-notice-text">
                <i aria-hidden="true" className="bi bi-exclamation-triangle" /> There are some issues to fix...
              </span>
            </Alert>
          )}
          {rows.length > 0 && (
            <div className="check-table" role="region" aria-label="Slips checked" tabIndex={0}>
              <Table hover size="sm" className="mb-0" ref={table}>
                <tbody>
                  <RowSpace height={rowWindow.spaceBefore} columns={2} />
                  {rowWindow.positions.map((i) => {
                    const row = rows[i];
                    const fixable = !row.verified && row.fix === FixMethods.Slip;
                    return (
                      <tr
                        key={i}
                        ref={rowWindow.measure}
                        data-index={i}
                        id={`check-row-${i}`}
                        className={fixable ? 'check-row fixable' : 'check-row'}
                        data-verified={row.verified ? 'true' : 'false'}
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
                          <td className="check-finding">
                            <i aria-hidden="true" className="bi bi-x-circle" /> <span className="check-message">{row.message}</span>{' '}
                            <i aria-hidden="true" className="bi bi-chevron-right check-chevron" />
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
