import { useId, type KeyboardEvent } from 'react';
import { Button, Form, Modal } from 'react-bootstrap';

// Chooses one CJA code from the list of a slip type. Whether the choice is remembered for the
// slips' billing categories is the page's state, so it carries over from one opening to the next.
//
// The codes are one group of radio buttons: a single Tab stop, the arrow keys move the choice
// (the browser's own handling of a radio group), Home and End go to the first and last code.
export function CjaCodeDialog(props: {
  isOpen: boolean;
  title: string;
  slipTypes: string[];
  selectedSlipType: number;
  onSelect: (position: number) => void;
  automaticallyMap: boolean;
  onAutomaticallyMapChange: (value: boolean) => void;
  onToggle: () => void;
  onSave: (position: number, automaticallyMap: boolean) => void;
}) {
  const chosen = Number.isInteger(props.selectedSlipType) && props.selectedSlipType >= 0;
  const last = props.slipTypes.length - 1;
  const group = useId();

  const jump = (event: KeyboardEvent<HTMLDivElement>) => {
    const to = event.key === 'Home' ? 0 : event.key === 'End' ? last : null;
    if (to === null || last < 0) return;
    event.preventDefault();
    props.onSelect(to);
    event.currentTarget.querySelectorAll<HTMLInputElement>('input[type=radio]')[to]?.focus();
  };

  return (
    <Modal show={props.isOpen} onHide={props.onToggle} centered scrollable={false} className="cja-code-dialog" aria-labelledby="cja-code-title">
      <Modal.Header closeButton>
        <Modal.Title as="h2" className="h5" id="cja-code-title">{props.title}</Modal.Title>
      </Modal.Header>
      <Modal.Body>
        <Form.Check
          id="automatically-map"
          type="checkbox"
          className="mb-3"
          label="Automatically map the selected billing codes to this CJA code"
          checked={props.automaticallyMap}
          onChange={(event) => props.onAutomaticallyMapChange(event.target.checked)}
        />
        <div className="list-group cja-code-list" role="radiogroup" aria-label="CJA codes" onKeyDown={jump}>
          {props.slipTypes.map((text, i) => (
            <label key={`${i}-${text}`} className={`list-group-item list-group-item-action${i === props.selectedSlipType ? ' active' : ''}`}>
              <input
                type="radio"
                className="form-check-input me-2"
                name={group}
                value={i}
                checked={i === props.selectedSlipType}
                onChange={() => props.onSelect(i)}
              />
              {text}
            </label>
          ))}
        </div>
      </Modal.Body>
      <Modal.Footer>
        <Button
          variant="primary"
          disabled={!chosen}
          onClick={() => {
            props.onSave(props.selectedSlipType, props.automaticallyMap);
            props.onSelect(-1);
            props.onToggle();
          }}
        >
          Save
        </Button>
        <Button variant="secondary" onClick={props.onToggle}>
          Cancel
        </Button>
      </Modal.Footer>
    </Modal>
  );
}
