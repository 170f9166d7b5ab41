import { useEffect, useState } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import { GetBill, SecureBrowserSelectProfile, UpdateBillAppointment } from '../api';
import { EntitySelector, EntitySelectorItem } from '../components/EntitySelector';
import { SecureBrowserEvents } from '../constants';
import { distinctLabels } from '../flow/entries';
import { asList, type AppointmentRecord, type FlowBill } from '../flow/records';
import { showError, storeThenGo, useEvent, useMounted } from '../hooks';
import { BillFlowFrame, WaitingLine } from './BillFlowFrame';

// Step 4: the appointment (case) of the chosen profile that the bill belongs to.
export function ChooseAppointmentPage() {
  const { id } = useParams();
  const navigate = useNavigate();
  const mounted = useMounted();
  const [bill, setBill] = useState<FlowBill | null>(null);
  const [ready, setReady] = useState(false);
  const [appointments, setAppointments] = useState<AppointmentRecord[]>([]);

  useEvent(SecureBrowserEvents.SecureBrowserReadyReceived, () => setReady(true));
  useEvent(SecureBrowserEvents.SecureBrowserAppointmentsReceived, (payload) =>
    setAppointments(asList<AppointmentRecord>(payload)),
  );

  useEffect(() => {
    GetBill<FlowBill>({ BillId: Number(id) })
      .then((record) => {
        if (!mounted.current) return;
        setBill(record ?? {});
        const href = record?.Account?.Href;
        if (href) SecureBrowserSelectProfile(href).catch((error) => console.warn('SecureBrowserSelectProfile failed', error));
      })
      .catch(showError);
  }, [id, mounted]);

  const select = (position: number) => {
    const appointment = appointments[position];
    if (!appointment) return;
    const stored = UpdateBillAppointment({
      BillId: Number(id),
      AppointmentId: appointment.AppointmentID ?? '',
      CaseNumber: appointment.CaseNumber ?? '',
      CaseTitle: appointment.CaseTitle ?? '',
      CourtType: appointment.CourtType ?? '',
      // The program starts the bill's kind of representation from it.
      RepresentationType: appointment.RepresentationType ?? '',
    });
    storeThenGo(stored, () => navigate(`/bills/${id}/choosevoucher`), mounted);
  };

  // Two appointments of one case title are told apart by their case numbers.
  const labels = distinctLabels(
    appointments.map((a) => `Select ${[a.CaseTitle ?? '', a.CaseNumber ?? ''].filter(Boolean).join(', ')}`),
  );

  return (
    <BillFlowFrame bill={bill} step={4} backPath={`/bills/${id}`}>
      {!ready ? (
        <WaitingLine text="Fetching appointments from CJA eVoucher. Please wait..." />
      ) : (
        <EntitySelector entityNameSingluar="Appointment" entityNamePlural="Appointments" count={appointments.length}>
          {appointments.map((appointment, position) => (
            <EntitySelectorItem
              key={position}
              id={position}
              name={appointment.CaseTitle ?? ''}
              identifier={appointment.CaseNumber}
              label={labels[position]}
              onSelected={select}
            />
          ))}
        </EntitySelector>
      )}
    </BillFlowFrame>
  );
}
