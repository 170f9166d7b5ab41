import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Dropdown } from 'react-bootstrap';
import type { Court } from '../settings';

// How long a pause in typing ends a type-ahead search, as in the system's own lists.
export const typeAheadPauseMs = 700;

// The first court whose name begins with the typed text, in the list's order, ignoring case.
export function courtStartingWith(courts: Court[], typed: string): number {
  const wanted = typed.toLocaleLowerCase();
  return courts.findIndex((court) => court.name.toLocaleLowerCase().startsWith(wanted));
}

// An outlined drop-down of courts by name; its menu opens only once the list has arrived. The menu
// is a list of options, the chosen court the selected one.
// Typing letters on it opens the menu at the first court whose name begins with them; a short
// pause starts the search afresh.
export function CourtDropdown(props: {
  courts: Court[] | null;
  chosen: number | null;
  onChosen: (position: number) => void;
  scroll?: boolean;
  id: string;
}) {
  const [show, setShow] = useState(false);
  const menu = useRef<HTMLDivElement>(null);
  const typed = useRef({ text: '', at: 0 });
  // The court to focus once the menu is shown (typing on the closed toggle opens it first).
  const [focusWanted, setFocusWanted] = useState<number | null>(null);

  useEffect(() => {
    if (!show || focusWanted === null) return;
    menu.current?.querySelectorAll<HTMLElement>('.dropdown-item')[focusWanted]?.focus();
    setFocusWanted(null);
  }, [show, focusWanted]);

  const typeAhead = (event: KeyboardEvent) => {
    const { courts } = props;
    if (!courts || event.key.length !== 1 || event.ctrlKey || event.metaKey || event.altKey) return;
    const now = Date.now();
    const pending = now - typed.current.at < typeAheadPauseMs ? typed.current.text : '';
    // A space that starts nothing keeps its usual meaning: it opens the menu or picks the court.
    if (event.key === ' ' && pending === '') return;
    // Within a search the key is the search's alone (a space in "District of Columbia" must not
    // pick the court that has the focus).
    event.preventDefault();
    event.stopPropagation();
    typed.current = { text: pending + event.key, at: now };
    const found = courtStartingWith(courts, typed.current.text);
    if (found < 0) return;
    setFocusWanted(found);
    setShow(true);
  };

  const chosenCourt = props.chosen !== null ? props.courts?.[props.chosen] : undefined;
  return (
    <Dropdown
      show={show}
      onToggle={(next) => setShow(next)}
      onSelect={(key) => key !== null && props.onChosen(Number(key))}
      onKeyDownCapture={typeAhead}
    >
      <Dropdown.Toggle id={props.id} variant="outline-primary" className="court-toggle" disabled={!props.courts}>
        {chosenCourt ? chosenCourt.name : 'Choose a court'}
      </Dropdown.Toggle>
      {props.courts && (
        <Dropdown.Menu ref={menu} className={props.scroll ? 'scrolling-menu' : undefined} role="listbox" aria-label="Courts">
          {props.courts.map((court, i) => (
            <Dropdown.Item key={court.id} eventKey={String(i)} active={i === props.chosen} role="option">
              {court.name}
            </Dropdown.Item>
          ))}
        </Dropdown.Menu>
      )}
    </Dropdown>
  );
}
