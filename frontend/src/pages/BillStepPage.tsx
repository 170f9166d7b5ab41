import { useEffect, useState } from 'react';
import { useParams } from 'react-router-dom';
import { GetBill } from '../api';
import { BillContextBar, type BillView } from '../components/BillContextBar';
import { PageFooter } from '../components/PageFooter';
import { PageHeader } from '../components/PageHeader';
import { voucherTypeText } from '../display';
import { useMounted } from '../hooks';
import type { BillRecord } from './billRows';

// The frame of the pages of one bill (its header, context bar and steps) until each step's own
// page takes its place.
export function BillStepPage({ step, title }: { step: number; title: string }) {
  const { id } = useParams();
  const mounted = useMounted();
  const [bill, setBill] = useState<BillView>({});
  const [heading, setHeading] = useState(title);

  useEffect(() => {
    GetBill<BillRecord>({ BillId: Number(id) })
      .then((record) => {
        if (!mounted.current) return;
        setBill({
          caseName: record?.Appointment?.CaseTitle,
          accountName: record?.Account?.Name,
          created: record?.Created,
          period: record?.Period,
        });
        setHeading(voucherTypeText(record?.Summary?.VoucherType) || title);
      })
      .catch((error) => console.error('GetBill failed', error));
  }, [id, title, mounted]);

  return (
    <div className="page">
      <PageHeader showlogo showback backPath="/bills" title={heading} />
      <main className="page-body">
        <BillContextBar bill={bill} activeStep={step} />
      </main>
      <PageFooter disabled={step > 1} />
    </div>
  );
}
