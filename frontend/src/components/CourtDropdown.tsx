import { Dropdown } from 'react-bootstrap';
import type { Court } from '../settings';

// An outlined drop-down of courts by name; its menu opens only once the list has arrived.
export function CourtDropdown(props: {
  courts: Court[] | null;
  chosen: number | null;
  onChosen: (position: number) => void;
  scroll?: boolean;
  id: string;
}) {
  const chosenCourt = props.chosen !== null ? props.courts?.[props.chosen] : undefined;
  return (
    <Dropdown onSelect={(key) => key !== null && props.onChosen(Number(key))}>
      <Dropdown.Toggle id={props.id} variant="outline-primary" className="court-toggle" disabled={!props.courts}>
        {chosenCourt ? chosenCourt.name : 'Choose a court'}
      </Dropdown.Toggle>
      {props.courts && (
        <Dropdown.Menu className={props.scroll ? 'scrolling-menu' : undefined}>
          {props.courts.map((court, i) => (
            <Dropdown.Item key={court.id} eventKey={String(i)} active={i === props.chosen}>
              {court.name}
            </Dropdown.Item>
          ))}
        </Dropdown.Menu>
      )}
    </Dropdown>
  );
}
