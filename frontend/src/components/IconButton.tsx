import type { CSSProperties } from 'react';

// A Bootstrap icon that acts as a button.
export function IconButton(props: {
  icon: string;
  onClick?: () => void;
  label?: string;
  // The tooltip, when it should be shorter than the name read out.
  title?: string;
  disabled?: boolean;
  className?: string;
  style?: CSSProperties;
}) {
  return (
    <button
      type="button"
      className={`icon-button ${props.className ?? ''}`}
      aria-label={props.label ?? props.icon}
      title={props.title ?? props.label}
      disabled={props.disabled}
      onClick={props.onClick}
      style={props.style}
    >
      <i aria-hidden="true" className={`bi bi-${props.icon}`} />
    </button>
  );
}
