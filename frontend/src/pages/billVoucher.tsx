// What the processing and review pages share: the bill, and its voucher opened in the secure browser.
import { useEffect, useRef, useState } from 'react';
import { Alert } from 'react-bootstrap';
import { GetBill, SecureBrowserSelectVoucher } from '../api';
import type { FlowBill } from '../flow/records';
import { showError, useMounted } from '../hooks';

// Opens the bill's voucher in the secure browser (a new one when the bill has no link yet);
// answers false when the bill lacks what that needs.
function selectBillVoucher(bill: FlowBill | null | undefined): boolean {
  const appointmentId = bill?.Appointment?.Id;
  const voucherType = bill?.Summary?.VoucherType;
  if (!appointmentId || !voucherType) return false;
  SecureBrowserSelectVoucher(
    bill?.Appointment?.CourtType ?? '',
    voucherType,
    appointmentId,
    bill?.Voucher?.DocumentLink ?? '',
  ).catch((error) => console.warn('SecureBrowserSelectVoucher failed', error));
  return true;
}

// The bill of a voucher step, loaded once per showing, with its voucher opened in the secure
// browser. `waiting` lasts until the page says the voucher's detail page is ready; a bill that lacks
// an appointment or a voucher type gives the selection error instead.
export function useBillVoucher(id: string | undefined, onLoaded?: (bill: FlowBill) => void) {
  const mounted = useMounted();
  const [bill, setBill] = useState<FlowBill | null>(null);
  const [waiting, setWaiting] = useState(true);
  const [selectionError, setSelectionError] = useState(false);
  const loaded = useRef(onLoaded);
  loaded.current = onLoaded;

  useEffect(() => {
    GetBill<FlowBill>({ BillId: Number(id) })
      .then((record) => {
        if (!mounted.current) return;
        setBill(record);
        loaded.current?.(record ?? {});
        if (!selectBillVoucher(record)) {
          setSelectionError(true);
          setWaiting(false);
        }
      })
      .catch(showError);
  }, [id, mounted]);

  return { bill, waiting, setWaiting, selectionError };
}

export function SelectionError() {
  return (
    <Alert variant="warning" id="selection-error">
      There was an error selecting your CJA eVoucher
    </Alert>
  );
}
