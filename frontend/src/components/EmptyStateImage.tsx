// A line drawing of an empty tray, shown where a list has nothing in it.
export function EmptyStateImage() {
  return (
    <svg
      className="empty-state-image"
      width="64"
      height="41"
      viewBox="0 0 64 41"
      role="img"
      aria-label="Nothing here yet"
      xmlns="http://www.w3.org/2000/svg"
    >
      <g fill="none" fillRule="evenodd" transform="translate(0 1)">
        <ellipse cx="32" cy="33" rx="32" ry="7" fill="#f0f2f5" />
        <g stroke="#c4cad3" strokeWidth="1.2" fill="#fafbfc">
          <path d="M55 12.8 44.9 1.3C44.4.5 43.7 0 42.9 0H21.1c-.8 0-1.5.5-2 1.3L9 12.8V22h46v-9.2z" fill="none" />
          <path d="M41.6 15.9c0-1.6 1-2.9 2.2-2.9H55v18.1c0 2.1-1.3 3.9-3 3.9H12c-1.6 0-3-1.8-3-3.9V13h11.2c1.2 0 2.2 1.3 2.2 2.9v.1c0 1.6 1 2.9 2.2 2.9h14.8c1.2 0 2.2-1.3 2.2-2.9z" />
        </g>
      </g>
    </svg>
  );
}
