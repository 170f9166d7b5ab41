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
