import { useId, useState, type ReactNode } from 'react';
import { Collapse } from 'react-bootstrap';

// A full-width header that shows or hides what is under it; it starts closed. The open state may
// be held by the caller so that it outlives the section.
export function CollapsibleSection(props: {
  headerText: string;
  open?: boolean;
  onToggle?: (open: boolean) => void;
  children?: ReactNode;
}) {
  const [own, setOwn] = useState(false);
  const open = props.open ?? own;
  const contentId = useId();
  const toggle = () => {
    if (props.open === undefined) setOwn(!open);
    props.onToggle?.(!open);
  };
  return (
    <section className="collapsible-section">
      <button
        type="button"
        className="collapsible-header"
        aria-expanded={open}
        aria-controls={contentId}
        onClick={toggle}
      >
        <span className="brand-gradient collapsible-title">{props.headerText}</span>
        <i className={`bi bi-${open ? 'dash' : 'plus'}-lg collapsible-sign`} aria-hidden="true" />
      </button>
      <Collapse in={open}>
        <div id={contentId}>
          <div className="collapsible-content">{props.children}</div>
        </div>
      </Collapse>
    </section>
  );
}
