import { useEffect, useRef, useState } from 'react';
import { Alert, Button, Table } from 'react-bootstrap';
import { useNavigate, useParams } from 'react-router-dom';
import { AddSlips, CompleteBill, RecordUploadOutcome, UpdateBillVoucher } from '../api';
import { useCodeNames } from '../codeNames';
import { ProgressCard } from '../components/ProgressCard';
import { SecureBrowserEvents } from '../constants';
import {
  anyFailed,
  skippedCount,
  slipCard,
  slipFailed,
  slipOutcomes,
  slipReported,
  slipSkipped,
  startCounters,
  voucherCard,
  type SlipCounters,
} from '../flow/counters';
import { isVoucherDetailAddress } from '../flow/entries';
import type { FlowBill } from '../flow/records';
import { refusedRows, type RefusedRow } from '../flow/refusals';
import { showError, useEvent, useMounted } from '../hooks';
import { BillFlowFrame, WaitingLine } from './BillFlowFrame';
import { refusedText } from './billRows';
import { SelectionError, useBillVoucher } from './billVoucher';
import type { SlipRecord } from './slipRows';

type UploadBill = FlowBill & { ServiceSlips?: SlipRecord[] | null; ExpenseSlips?: SlipRecord[] | null };

// How an upload ended: still to come, every slip entered, some refused by eVoucher, or no talk
// with the site at all (the program's own refusal apart).
type Ending = { kind: 'none' } | { kind: 'refused' } | { kind: 'failed' } | { kind: 'notStarted'; reason: string };

export const nothingToEnter = 'This bill has no service or expense slips: there is nothing to enter';

// The program refuses to start an upload the health check would have stopped; its words say why.
function programRefusal(error: unknown): string | null {
  if (typeof error !== 'string') return null;
  return error === 'the bill has no slips to enter' || error.endsWith('round them in the health check first') ? error : null;
}

// The slips eVoucher refused, with its reasons. The focus moves to its heading as it shows, as the
// button that started the run is gone.
function RefusedSlips(props: { rows: RefusedRow[]; onRetry: () => void; onClose: () => void }) {
  const { rows } = props;
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => heading.current?.focus(), []);
  return (
    <section className="refused-slips" aria-labelledby="refused-heading" id="upload-refused">
      <Alert variant="warning" className="refused-notice">
        <h3 id="refused-heading" className="refused-heading" tabIndex={-1} ref={heading}>
          <i aria-hidden="true" className="bi bi-exclamation-octagon" /> {refusedText(rows.length)}
        </h3>
        <p className="mb-0">
          The other slips are on the voucher. Put right what eVoucher objected to, then enter the refused slips again: the
          slips already on the voucher are not entered a second time.
        </p>
      </Alert>
      <div className="refused-table" role="region" aria-label="Refused slips" tabIndex={0}>
        <Table size="sm" className="mb-0">
          <thead>
            <tr>
              <th scope="col">Slip</th>
              <th scope="col">Date</th>
              <th scope="col">CJA code</th>
              <th scope="col" className="slip-figure">
                Hours or amount
              </th>
              <th scope="col">Description</th>
              <th scope="col">eVoucher&apos;s reason</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr key={row.key} data-kind={row.kind} data-position={row.position}>
                <td>{row.kind === 'service' ? 'Service' : 'Expense'}</td>
                <td className="refused-date">{row.date}</td>
                <td>{row.code}</td>
                <td className="slip-figure">{row.figure}</td>
                <td className="refused-description">{row.description}</td>
                <td className="refused-reason">{row.reason}</td>
              </tr>
            ))}
          </tbody>
        </Table>
      </div>
      <div className="process-actions gap-2">
        <Button id="upload-retry" variant="primary" onClick={props.onRetry}>
          Enter the refused slips again
        </Button>
        <Button id="upload-refused-close" variant="secondary" onClick={props.onClose}>
          Close
        </Button>
      </div>
    </section>
  );
}

// The fifth stage of an upload: every slip entered into the voucher and the draft saved, with progress line by line.
export function ProcessSlipsPage() {
  const { id } = useParams();
  const navigate = useNavigate();
  const mounted = useMounted();
  const codeNames = useCodeNames();
  const { bill: loadedBill, waiting, setWaiting, selectionError } = useBillVoucher(id, (record) => {
    setServices(startCounters(record.ServiceSlips?.length ?? 0));
    setExpenses(startCounters(record.ExpenseSlips?.length ?? 0));
  });
  const bill = loadedBill as UploadBill | null;
  const [processing, setProcessing] = useState(false);
  const [running, setRunning] = useState(false);
  const [started, setStarted] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [ending, setEnding] = useState<Ending>({ kind: 'none' });
  const [services, setServices] = useState<SlipCounters>(() => startCounters(0));
  const [expenses, setExpenses] = useState<SlipCounters>(() => startCounters(0));
  // The latest counters, read when the upload call answers.
  const latest = useRef({ services, expenses });
  latest.current = { services, expenses };

  useEvent(SecureBrowserEvents.SecureBrowserReadyReceived, (payload) => {
    if (!isVoucherDetailAddress(payload)) return;
    setWaiting(false);
    UpdateBillVoucher({ BillId: Number(id), DocumentLink: payload }).catch(showError);
    setProcessing(false);
  });
  useEvent(SecureBrowserEvents.SecureBrowserServiceAddedReceived, (i) => setServices((c) => slipReported(c, i, false)));
  useEvent(SecureBrowserEvents.SecureBrowserServiceFailedReceived, (report) => setServices((c) => slipFailed(c, report)));
  useEvent(SecureBrowserEvents.SecureBrowserExpenseAddedReceived, (i) => setExpenses((c) => slipReported(c, i, false)));
  useEvent(SecureBrowserEvents.SecureBrowserExpenseFailedReceived, (report) => setExpenses((c) => slipFailed(c, report)));
  // Slips an earlier upload already entered (one interrupted, or one that had slips refused) count
  // as done.
  useEvent(SecureBrowserEvents.SecureBrowserServiceSkippedReceived, (i) => setServices((c) => slipSkipped(c, i)));
  useEvent(SecureBrowserEvents.SecureBrowserExpenseSkippedReceived, (i) => setExpenses((c) => slipSkipped(c, i)));
  useEvent(SecureBrowserEvents.SecureBrowserPeriodSetReceived, () => undefined);
  useEvent(SecureBrowserEvents.SecureBrowserSavingReceived, (flag) => setSaving(flag === true));
  useEvent(SecureBrowserEvents.SecureBrowserVoucherSavedReceived, () => {
    setWaiting(false);
    setProcessing(false);
    setSaving(false);
    setSaved(true);
  });

  const slipCount = (bill?.ServiceSlips?.length ?? 0) + (bill?.ExpenseSlips?.length ?? 0);
  const empty = bill !== null && slipCount === 0;

  // The bill keeps which slips eVoucher refused and why, and forgets it of those now entered.
  const recordOutcome = () => {
    const outcome = {
      BillId: Number(id),
      ServiceSlips: slipOutcomes(latest.current.services),
      ExpenseSlips: slipOutcomes(latest.current.expenses),
    };
    if (outcome.ServiceSlips.length + outcome.ExpenseSlips.length === 0) return;
    RecordUploadOutcome(outcome).catch((error) => console.error('RecordUploadOutcome failed', error));
  };

  const start = () => {
    if (!bill || running || empty) return;
    setSaved(false);
    setProcessing(true);
    setRunning(true);
    setStarted(true);
    setEnding({ kind: 'none' });
    const fresh = {
      services: startCounters(bill.ServiceSlips?.length ?? 0),
      expenses: startCounters(bill.ExpenseSlips?.length ?? 0),
    };
    latest.current = fresh;
    setServices(fresh.services);
    setExpenses(fresh.expenses);
    AddSlips(bill)
      .then(
        () => {
          recordOutcome();
          if (mounted.current && anyFailed(latest.current.services, latest.current.expenses)) setEnding({ kind: 'refused' });
        },
        (error) => {
          recordOutcome();
          // An upload that stopped part way has not entered every slip: say so rather than wait.
          console.error('AddSlips failed', error);
          if (!mounted.current) return;
          const refusal = programRefusal(error);
          setEnding(refusal ? { kind: 'notStarted', reason: refusal } : { kind: 'failed' });
        },
      )
      .finally(() => {
        if (mounted.current) setRunning(false);
      });
  };

  const complete = () => {
    CompleteBill({ BillId: Number(id) }).then(
      () => {
        const alreadyOnVoucher = skippedCount(latest.current.services, latest.current.expenses);
        if (mounted.current) navigate(`/bills/${id}/review`, { state: { alreadyOnVoucher } });
      },
      (error) => console.error('CompleteBill failed', error),
    );
  };

  let body;
  if (waiting) {
    body = <WaitingLine text="Selecting CJA eVoucher. Please wait..." />;
  } else if (selectionError) {
    body = <SelectionError />;
  } else if (ending.kind === 'failed') {
    body = (
      <Alert variant="warning" className="failure-notice" id="upload-failed">
        <p className="mb-2">Ah, hooey!</p>
        <p className="mb-1">It looks as if CJA eVoucher had a problem: some of your slips could not be entered.</p>
        <p className="mb-2">This sometimes happens when the courts&apos; eVoucher site is unavailable or under maintenance.</p>
        <p>Please try again later.</p>
        <Button id="upload-failed-close" variant="primary" size="sm" onClick={() => navigate('/bills')}>
          Close
        </Button>
      </Alert>
    );
  } else if (ending.kind === 'notStarted') {
    body = (
      <Alert variant="warning" className="failure-notice" id="upload-not-started">
        <p>{`Nothing was entered: ${ending.reason}.`}</p>
        <Button variant="primary" size="sm" onClick={() => navigate(`/bills/${id}/audit`)}>
          Go to the health check
        </Button>
      </Alert>
    );
  } else if (ending.kind === 'refused' && !running) {
    body = (
      <RefusedSlips rows={refusedRows(bill, services, expenses, codeNames)} onRetry={start} onClose={() => navigate('/bills')} />
    );
  } else {
    const done = saved && !anyFailed(services, expenses);
    body = (
      <div className="process-slips">
        <h3 className="brand-gradient process-title" aria-live="polite">
          {done ? 'Your slips are on the voucher' : started ? 'Entering your slips into the voucher' : 'Ready to process your slips'}
        </h3>
        <div className="progress-cards">
          <ProgressCard {...slipCard(services, 'Services', started)} />
          <ProgressCard {...slipCard(expenses, 'Expenses', started)} />
          <ProgressCard {...voucherCard(saving, saved)} />
        </div>
        <div className="process-actions">
          {done ? (
            <Button id="process-continue" variant="primary" onClick={complete}>
              Continue <i aria-hidden="true" className="bi bi-arrow-right" />
            </Button>
          ) : (
            <Button
              id="process-start"
              variant="primary"
              disabled={processing || running || !bill || empty}
              aria-describedby={empty ? 'process-nothing' : undefined}
              onClick={start}
            >
              Start processing slips
            </Button>
          )}
        </div>
        {empty && (
          <p id="process-nothing" className="process-nothing">
            {nothingToEnter}
          </p>
        )}
      </div>
    );
  }

  return (
    <BillFlowFrame bill={bill} step={5} backPath={`/bills/${id}`}>
      {body}
    </BillFlowFrame>
  );
}
