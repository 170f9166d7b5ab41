import { useState } from 'react';
import { Form, OverlayTrigger, Popover } from 'react-bootstrap';
import { SetPriorAuthorisation, SetRepresentationKind } from '../api';
import { RepresentationKinds, VoucherTypes } from '../constants';
import { formatDate } from '../display';
import { showError } from '../hooks';
import { StepIndicator } from './StepIndicator';

export interface BillView {
  caseName?: string;
  accountName?: string;
  created?: string;
  period?: string;
  voucherType?: string;
  representationKind?: string;
  priorAuthorisation?: boolean;
}

// Where the bill's case compensation maximum is chosen: the bill and what to do once a choice is stored.
export interface MaximumChoice {
  billId: number;
  disabled?: boolean;
  onStored: () => void;
}

// The kind of representation of a CJA-20 or CJA-30 bill, or whether a CJA-21 bill's services were
// authorised in advance: what sets the case compensation maximum the health check compares with.
export function MaximumSelector({ bill, choice }: { bill: BillView; choice: MaximumChoice }) {
  const [storing, setStoring] = useState(false);
  const store = (request: Promise<unknown>) => {
    setStoring(true);
    request
      .then(choice.onStored, showError)
      .finally(() => setStoring(false));
  };
  const disabled = choice.disabled || storing;
  if (bill.voucherType === VoucherTypes.CJA20 || bill.voucherType === VoucherTypes.CJA30) {
    return (
      <Form.Select
        size="sm"
        className="maximum-selector w-auto"
        id="representation-kind"
        aria-label="Kind of representation"
        value={bill.representationKind ?? ''}
        disabled={disabled}
        onChange={(event) => store(SetRepresentationKind({ BillId: choice.billId, Kind: event.target.value }))}
      >
        <option value="">Kind of representation…</option>
        {RepresentationKinds.map((kind) => (
          <option key={kind.value} value={kind.value}>
            {kind.label}
          </option>
        ))}
      </Form.Select>
    );
  }
  if (bill.voucherType === VoucherTypes.CJA21) {
    return (
      <Form.Select
        size="sm"
        className="maximum-selector w-auto"
        id="prior-authorisation"
        aria-label="Prior authorisation of the services"
        value={bill.priorAuthorisation ? 'yes' : 'no'}
        disabled={disabled}
        onChange={(event) => store(SetPriorAuthorisation({ BillId: choice.billId, PriorAuthorisation: event.target.value === 'yes' }))}
      >
        <option value="no">Without prior authorisation</option>
        <option value="yes">With prior authorisation</option>
      </Form.Select>
    );
  }
  return null;
}

// The bill's case, a popover with its details, the choice that sets its case compensation maximum
// (where the page offers it), and the step the user is on.
export function BillContextBar({ bill, activeStep, maximum }: { bill: BillView; activeStep: number; maximum?: MaximumChoice }) {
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
        {maximum && <MaximumSelector bill={bill} choice={maximum} />}
      </div>
      <StepIndicator activeStep={activeStep} />
    </div>
  );
}
