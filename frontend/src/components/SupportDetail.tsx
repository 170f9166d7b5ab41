// The program's own reason beneath a plain message, kept for support.
export function SupportDetail(props: { className: string; detail: string }) {
  return (
    <p className={props.className}>
      <span className="import-problem-label">Details for support: </span>
      <span className="data">{props.detail}</span>
    </p>
  );
}
