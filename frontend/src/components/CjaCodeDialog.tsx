import { Button, Form, ListGroup, Modal } from 'react-bootstrap';

// Chooses one CJA code from the list of a slip type. Whether the choice is remembered for the
// slips' billing categories is the page's state, so it carries over from one opening to the next.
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
        <ListGroup className="cja-code-list" role="listbox" aria-label="CJA codes">
          {props.slipTypes.map((text, i) => (
            <ListGroup.Item
              key={`${i}-${text}`}
              action
              as="button"
              type="button"
              role="option"
              aria-selected={i === props.selectedSlipType}
              active={i === props.selectedSlipType}
              onClick={() => props.onSelect(i)}
            >
              {text}
            </ListGroup.Item>
          ))}
        </ListGroup>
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
