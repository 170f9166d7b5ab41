import type { ReactNode } from 'react';
import { BillContextBar } from '../components/BillContextBar';
import { PageFooter } from '../components/PageFooter';
import { PageHeader } from '../components/PageHeader';
import { voucherTypeText } from '../display';
import { billView, type FlowBill } from '../flow/records';

// The frame of the health check and the upload pages: header with the voucher type, the bill's
// context bar at the page's step, and a footer without menu while the upload is under way.
export function BillFlowFrame(props: {
  bill: FlowBill | null;
  step: number;
  title?: string;
  backPath?: string;
  // The content takes the page's whole height (a list that scrolls in itself) instead of running on.
  fill?: boolean;
  children?: ReactNode;
}) {
  const title = props.title ?? (voucherTypeText(props.bill?.Summary?.VoucherType) || 'Bill');
  return (
    <div className="page">
      <PageHeader showlogo showback backPath={props.backPath} title={title} />
      <main className={props.fill ? 'page-body flow-fill' : 'page-body'}>
        <BillContextBar bill={billView(props.bill)} activeStep={props.step} />
        <div className="flow-content">{props.children}</div>
      </main>
      <PageFooter disabled />
    </div>
  );
}

// A quiet line with a spinner while the secure browser or the program is busy.
export function WaitingLine({ text }: { text: string }) {
  return (
    <div className="waiting-line secondary-text" role="status">
      <span className="spinner-border spinner-border-sm" aria-hidden="true" /> {text}
    </div>
  );
}
