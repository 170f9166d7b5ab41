import { useState } from 'react';
import { Button } from 'react-bootstrap';
import { useLocation, useNavigate, useParams } from 'react-router-dom';
import { SecureBrowserHide, SecureBrowserReset, SecureBrowserShow } from '../api';
import { BillSummary } from '../components/BillSummary';
import { SecureBrowserEvents } from '../constants';
import { countOf } from '../display';
import { isVoucherDetailAddress } from '../flow/entries';
import { useEvent } from '../hooks';
import { BillFlowFrame, WaitingLine } from './BillFlowFrame';
import { SelectionError, useBillVoucher } from './billVoucher';

// Step 6: the saved voucher shown in the secure browser for the user to check and submit.
export function ReviewPage() {
  const { id } = useParams();
  const navigate = useNavigate();
  const { bill, waiting, setWaiting, selectionError } = useBillVoucher(id);
  const [reviewing, setReviewing] = useState(false);
  // How many slips the upload found already on the voucher (an earlier upload stopped part way).
  const state = useLocation().state as { alreadyOnVoucher?: unknown } | null;
  const alreadyOnVoucher = typeof state?.alreadyOnVoucher === 'number' ? state.alreadyOnVoucher : 0;

  useEvent(SecureBrowserEvents.SecureBrowserReadyReceived, (payload) => {
    if (isVoucherDetailAddress(payload)) setWaiting(false);
  });

  // The user closed the secure browser: send it home, hide it, and go back to the bills.
  useEvent(SecureBrowserEvents.SecureBrowserClosedReceived, () => {
    SecureBrowserReset()
      .catch((error) => console.warn('SecureBrowserReset failed', error))
      .finally(() => SecureBrowserHide().catch((error) => console.warn('SecureBrowserHide failed', error)));
    navigate('/bills');
  });

  const review = () => {
    SecureBrowserShow().catch((error) => console.warn('SecureBrowserShow failed', error));
    setReviewing(true);
  };

  let body;
  if (waiting) {
    body = <WaitingLine text="Selecting CJA eVoucher. Please wait..." />;
  } else if (selectionError) {
    body = <SelectionError />;
  } else {
    body = (
      <div className="card review-card">
        <div className="card-header">
          <h3 className="brand-gradient mb-0">{reviewing ? 'Reviewing' : 'Review your voucher'}</h3>
        </div>
        <div className="card-body">
          <div className="review-tick" aria-hidden="true">
            <i aria-hidden="true" className="bi bi-check-lg" />
          </div>
          {reviewing ? (
            <p className="review-text">
              After careful review, if you are satisfied with your voucher, you can submit it via the Secure Browser. Then
              feel free to close the Secure Browser.
            </p>
          ) : (
            <div className="review-text">
              <p>
                Your bill was successfully uploaded, but your voucher has <u>not yet been submitted</u> for processing.
              </p>
              {alreadyOnVoucher > 0 && (
                <p className="already-on-voucher">
                  {`${countOf(alreadyOnVoucher, 'slip was', 'slips were')} already on the voucher and ${
                    alreadyOnVoucher === 1 ? 'was' : 'were'
                  } not entered again.`}
                </p>
              )}
              <p>
                Please review your voucher in the Secure Browser and{' '}
                <u>VERIFY THE ACCURACY OF ALL SLIPS BEFORE SUBMITTING IT</u>.
              </p>
              <Button id="review-voucher" variant="primary" size="sm" disabled={waiting} onClick={review}>
                Review
              </Button>
            </div>
          )}
        </div>
      </div>
    );
  }

  return (
    <BillFlowFrame bill={bill} step={6} backPath={`/bills/${id}`}>
      {body}
      {!waiting && !selectionError && (
        <div className="card review-summary">
          <div className="card-header">
            <h3 className="h5 mb-0">Summary</h3>
          </div>
          <div className="card-body">
            <BillSummary billId={Number(id)} />
          </div>
        </div>
      )}
    </BillFlowFrame>
  );
}
