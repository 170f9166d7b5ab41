import { useRef, useState } from 'react';
import { Alert, Button } from 'react-bootstrap';
import { useNavigate, useParams } from 'react-router-dom';
import { AddSlips, CompleteBill, UpdateBillVoucher } from '../api';
import { ProgressCard } from '../components/ProgressCard';
import { SecureBrowserEvents } from '../constants';
import {
  anyFailed,
  skippedCount,
  slipCard,
  slipReported,
  slipSkipped,
  startCounters,
  voucherCard,
  type SlipCounters,
} from '../flow/counters';
import { isVoucherDetailAddress } from '../flow/entries';
import { showError, useEvent, useMounted } from '../hooks';
import { BillFlowFrame, WaitingLine } from './BillFlowFrame';
import { SelectionError, useBillVoucher } from './billVoucher';

// Step 5: every slip entered into the voucher and the draft saved, with progress line by line.
export function ProcessSlipsPage() {
  const { id } = useParams();
  const navigate = useNavigate();
  const mounted = useMounted();
  const { bill, waiting, setWaiting, selectionError } = useBillVoucher(id, (record) => {
    setServices(startCounters(record.ServiceSlips?.length ?? 0));
    setExpenses(startCounters(record.ExpenseSlips?.length ?? 0));
  });
  const [processing, setProcessing] = useState(false);
  const [running, setRunning] = useState(false);
  const [started, setStarted] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [showFailures, setShowFailures] = useState(false);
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
  useEvent(SecureBrowserEvents.SecureBrowserServiceFailedReceived, (i) => setServices((c) => slipReported(c, i, true)));
  useEvent(SecureBrowserEvents.SecureBrowserExpenseAddedReceived, (i) => setExpenses((c) => slipReported(c, i, false)));
  useEvent(SecureBrowserEvents.SecureBrowserExpenseFailedReceived, (i) => setExpenses((c) => slipReported(c, i, true)));
  // Slips an earlier, interrupted upload already entered count as done.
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

  const start = () => {
    if (!bill || running) return;
    setSaved(false);
    setProcessing(true);
    setRunning(true);
    setStarted(true);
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
          if (mounted.current && anyFailed(latest.current.services, latest.current.expenses)) setShowFailures(true);
        },
        (error) => {
          // An upload that stopped part way has not entered every slip: say so rather than wait.
          console.error('AddSlips failed', error);
          if (mounted.current) setShowFailures(true);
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
  } else if (showFailures) {
    body = (
      <Alert variant="warning" className="failure-notice" id="upload-failed">
        <p className="mb-2">Ah, hooey!</p>
        <p className="mb-1">It looks there are some problems with CJA eVoucher and some of your slips could not be uploaded.</p>
        <p className="mb-2">This sometimes happens when the courts&apos; eVoucher site is unavailable or under maintenance.</p>
        <p>Please try again later.</p>
        <Button id="upload-failed-close" variant="primary" size="sm" onClick={() => navigate('/bills')}>
          Close
        </Button>
      </Alert>
    );
  } else {
    body = (
      <div className="process-slips">
        <h3 className="brand-gradient process-title">Ready to process your slips</h3>
        <div className="progress-cards">
          <ProgressCard {...slipCard(services, 'Services', started)} />
          <ProgressCard {...slipCard(expenses, 'Expenses', started)} />
          <ProgressCard {...voucherCard(saving, saved)} />
        </div>
        <div className="process-actions">
          {saved ? (
            <Button id="process-continue" variant="primary" onClick={complete}>
              Continue <i aria-hidden="true" className="bi bi-arrow-right" />
            </Button>
          ) : (
            <Button id="process-start" variant="primary" disabled={processing || running || !bill} onClick={start}>
              Start processing slips
            </Button>
          )}
        </div>
      </div>
    );
  }

  return (
    <BillFlowFrame bill={bill} step={5} backPath={`/bills/${id}`}>
      {body}
    </BillFlowFrame>
  );
}
