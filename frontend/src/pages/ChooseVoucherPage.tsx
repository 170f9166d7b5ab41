import { useEffect, useState } from 'react';
import { Alert } from 'react-bootstrap';
import { useNavigate, useParams } from 'react-router-dom';
import { GetBill, SecureBrowserSelectAppointment, UpdateBillVoucher } from '../api';
import { EntitySelector, EntitySelectorItem } from '../components/EntitySelector';
import { SecureBrowserEvents } from '../constants';
import { voucherTypeText } from '../display';
import { voucherChoice, type VoucherEntry } from '../flow/entries';
import { asList, type FlowBill, type VoucherRecord } from '../flow/records';
import { showError, storeThenGo, useEvent, useMounted } from '../hooks';
import { BillFlowFrame, WaitingLine } from './BillFlowFrame';

// Step 4: the voucher of the appointment that receives the slips, or a new one.
export function ChooseVoucherPage() {
  const { id } = useParams();
  const navigate = useNavigate();
  const mounted = useMounted();
  const [bill, setBill] = useState<FlowBill | null>(null);
  const [fetching, setFetching] = useState(true);
  const [entries, setEntries] = useState<VoucherEntry[]>([]);
  const [missing, setMissing] = useState(false);

  const voucherType = bill?.Summary?.VoucherType ?? '';
  const singular = voucherTypeText(voucherType) || 'Voucher';
  const plural = voucherTypeText(voucherType) ? `${singular}'s` : 'Vouchers';
  const hasVoucher = typeof bill?.Voucher?.Id === 'string' && bill.Voucher.Id !== '';

  useEffect(() => {
    GetBill<FlowBill>({ BillId: Number(id) })
      .then((record) => {
        if (!mounted.current) return;
        setBill(record ?? {});
        const appointment = record?.Appointment;
        if (appointment?.Id) {
          SecureBrowserSelectAppointment(appointment.CourtType ?? '', appointment.Id).catch((error) =>
            console.warn('SecureBrowserSelectAppointment failed', error),
          );
        }
      })
      .catch(showError);
  }, [id, mounted]);

  useEvent(SecureBrowserEvents.SecureBrowserVouchersReceived, (payload) => {
    const choice = voucherChoice(asList<VoucherRecord>(payload), voucherType, bill?.Voucher);
    setEntries(choice.entries);
    setMissing(choice.missing);
    setFetching(false);
  });

  const select = (position: number) => {
    const entry = entries[position];
    if (!entry) return;
    const stored = UpdateBillVoucher({
      BillId: Number(id),
      DocumentLink: entry.createsNew ? '' : entry.documentLink,
      DocumentNumber: entry.createsNew ? '' : entry.documentNumber,
    });
    storeThenGo(stored, () => navigate(`/bills/${id}/processslips`), mounted);
  };

  return (
    <BillFlowFrame bill={bill} step={4} backPath={`/bills/${id}`}>
      {fetching ? (
        <WaitingLine text={`Fetching ${plural} from CJA eVoucher. Please wait...`} />
      ) : (
        <>
          {hasVoucher && (
            <Alert variant="warning" className="voucher-notice" id="voucher-notice">
              {missing
                ? `The ${singular} previously assigned to this Bill is now missing from eVoucher. Please select a new one.`
                : `A ${singular} is already assigned to this Bill. Would you like to keep it or create a new one?`}
            </Alert>
          )}
          <EntitySelector entityNameSingluar={singular} entityNamePlural={plural} count={entries.filter((entry) => !entry.createsNew).length} shorter={hasVoucher}>
            {entries.map((entry, position) => (
              <EntitySelectorItem
                key={position}
                id={position}
                name={entry.name}
                identifier={entry.documentNumber ? `Document ${entry.documentNumber}` : undefined}
                details={[entry.status, entry.servicePeriod, entry.claimed, entry.dateEntered && `Entered ${entry.dateEntered}`]}
                label={entry.label}
                onSelected={select}
              />
            ))}
          </EntitySelector>
        </>
      )}
    </BillFlowFrame>
  );
}
