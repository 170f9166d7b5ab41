import { OverlayTrigger, Popover } from 'react-bootstrap';
import { formatDate } from '../display';
import { StepIndicator } from './StepIndicator';

export interface BillView {
  caseName?: string;
  accountName?: string;
  created?: string;
  period?: string;
}

// The bill's case, a popover with its details, and the step the user is on.
export function BillContextBar({ bill, activeStep }: { bill: BillView; activeStep: number }) {
  const details = (
    <Popover id="bill-details">
      <Popover.Body>
        <dl className="bill-details mb-0">
          {bill.accountName && (
            <>
              <dt>Account</dt>
              <dd>{bill.accountName}</dd>
            </>
          )}
          <dt>Created</dt>
          <dd>{formatDate(bill.created)}</dd>
          {bill.period && (
            <>
              <dt>Period</dt>
              <dd>{bill.period}</dd>
            </>
          )}
        </dl>
      </Popover.Body>
    </Popover>
  );
  return (
    <div className="bill-context-bar">
      <div className="d-flex align-items-center gap-2">
        <h2 className="brand-gradient case-title mb-0">{bill.caseName || 'Voucher Not Assigned'}</h2>
        <OverlayTrigger trigger="click" placement="bottom" overlay={details} rootClose>
          <button type="button" className="icon-button" aria-label="Bill details">
            <i aria-hidden="true" className="bi bi-info-circle" />
          </button>
        </OverlayTrigger>
      </div>
      <StepIndicator activeStep={activeStep} />
    </div>
  );
}
