import { Button, Modal } from 'react-bootstrap';

// Asks a yes-or-no question; "Yes" runs onYes and then closes, "No" and the close control only close.
export function ConfirmDialog(props: {
  isOpen: boolean;
  title: string;
  prompt: string;
  onToggle: () => void;
  onYes: () => void;
}) {
  return (
    <Modal show={props.isOpen} onHide={props.onToggle} centered aria-labelledby="confirm-dialog-title">
      <Modal.Header closeButton>
        <Modal.Title as="h2" className="h5" id="confirm-dialog-title">
          <i aria-hidden="true" className="bi bi-question-circle me-2 text-primary" />
          {props.title}
        </Modal.Title>
      </Modal.Header>
      <Modal.Body>
        <p className="confirm-prompt text-center mb-0">{props.prompt}</p>
      </Modal.Body>
      <Modal.Footer>
        <Button
          variant="primary"
          onClick={() => {
            props.onYes();
            props.onToggle();
          }}
        >
          Yes
        </Button>
        <Button variant="secondary" onClick={props.onToggle}>
          No
        </Button>
      </Modal.Footer>
    </Modal>
  );
}
