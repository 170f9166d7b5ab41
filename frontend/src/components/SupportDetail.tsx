import { Alert } from 'react-bootstrap';

// The program's own reason beneath a plain message, kept for support.
export function SupportDetail(props: { className: string; detail: string }) {
  return (
    <p className={props.className}>
      <span className="import-problem-label">Details for support: </span>
      <span className="data">{props.detail}</span>
    </p>
  );
}

// A failed call told plainly: the program tells a problem the user can act on as a plain sentence,
// then the technical reason on the lines after it. Any other failure is said after `what` went wrong.
export function problemOf(error: unknown, what: string): { problem: string; problemDetail: string } {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
  const cut = text.indexOf('\n');
  if (cut >= 0) return { problem: text.slice(0, cut), problemDetail: text.slice(cut + 1) };
  return { problem: what, problemDetail: text };
}

// What a call that saves a file did: where it saved it, or why it could not (a plain sentence, and
// the technical reason for support).
export interface SavedNotice {
  failed: boolean;
  text: string;
  detail: string;
}

// A SavedNotice on screen until dismissed; its parts are styled as `<className>-text` and
// `<className>-detail`.
export function SavedNoticeAlert(props: { notice: SavedNotice; className: string; onDismiss: () => void }) {
  const { notice, className } = props;
  return (
    <Alert
      variant={notice.failed ? 'danger' : 'success'}
      className={className}
      role={notice.failed ? 'alert' : 'status'}
      dismissible
      closeLabel="Dismiss"
      onClose={props.onDismiss}
    >
      <p className={`${className}-text`}>{notice.text}</p>
      {notice.detail && <SupportDetail className={`${className}-detail`} detail={notice.detail} />}
    </Alert>
  );
}
