import type { CardView } from '../flow/counters';
import { ProgressCircle } from './ProgressCircle';

// One part of an upload (services, expenses, the voucher) with its progress ring and messages.
export function ProgressCard(props: CardView) {
  return (
    <div className="card progress-card" aria-label={props.title}>
      <div className="card-header">
        <h3 className="brand-gradient progress-card-title mb-0">{props.title}</h3>
      </div>
      <div className="card-body">
        <ProgressCircle spinning={props.spinning} progress={props.progress} state={props.state} />
        <div className="progress-messages">
          <div className="progress-message data">{props.progressMessage}</div>
          {props.skippedMessage && <div className="skipped-message data">{props.skippedMessage}</div>}
          <hr />
          <div className="failed-message data">{props.failedMessage}</div>
        </div>
      </div>
    </div>
  );
}
