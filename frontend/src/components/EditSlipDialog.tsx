import { useEffect, useState } from 'react';
import { Button, Form, InputGroup, Modal } from 'react-bootstrap';
import { editableNumber, formatAmount } from '../display';
import { DatePicker } from './DatePicker';

// A positive, finite number typed into a number field.
export function positiveNumber(text: string): number | null {
  if (text.trim() === '') return null;
  const n = Number(text);
  return Number.isFinite(n) && n > 0 ? n : null;
}

// Edits one slip's date, units, rate and description; Save is offered only for values the bill can
// hold.
export function EditSlipDialog(props: {
  isOpen: boolean;
  date: Date;
  units: number;
  rate: number;
  description: string;
  // What the units are called where the slip is listed: "Hours" for a service, "Units" else.
  unitsLabel?: string;
  onToggle: () => void;
  onSave: (date: Date, units: number, rate: number, description: string) => void;
}) {
  const [date, setDate] = useState(props.date);
  const [units, setUnits] = useState(editableNumber(props.units));
  const [rate, setRate] = useState(editableNumber(props.rate));
  const [description, setDescription] = useState(props.description);

  // Every opening starts from the slip the page put in.
  useEffect(() => {
    if (!props.isOpen) return;
    setDate(props.date);
    setUnits(editableNumber(props.units));
    setRate(editableNumber(props.rate));
    setDescription(props.description);
  }, [props.isOpen, props.date, props.units, props.rate, props.description]);

  const unitsLabel = props.unitsLabel ?? 'Units';
  const unitsValue = positiveNumber(units);
  const rateValue = positiveNumber(rate);
  const descriptionValid = description.trim() !== '';
  const valid = unitsValue !== null && rateValue !== null && descriptionValid;
  const save = () => {
    if (!valid || unitsValue === null || rateValue === null) return;
    props.onSave(date, unitsValue, rateValue, description);
    props.onToggle();
  };

  return (
    <Modal show={props.isOpen} onHide={props.onToggle} centered className="edit-slip-dialog" aria-labelledby="edit-slip-title">
      <Modal.Header closeButton>
        <Modal.Title as="h2" className="h5" id="edit-slip-title">Edit Slip</Modal.Title>
      </Modal.Header>
      <Modal.Body>
        <Form
          noValidate
          onSubmit={(event) => event.preventDefault()}
          // Enter in a field saves, as in any form; in the description it starts a new line.
          onKeyDown={(event) => {
            if (event.key !== 'Enter' || (event.target as HTMLElement).tagName === 'TEXTAREA') return;
            event.preventDefault();
            save();
          }}
        >
          <Form.Group className="mb-3">
            <Form.Label htmlFor="edit-slip-date">Date</Form.Label>
            <DatePicker id="edit-slip-date" value={date} onChange={setDate} />
          </Form.Group>
          <div className="row g-3 mb-3">
            <Form.Group className="col-4" controlId="edit-slip-units">
              <Form.Label>{unitsLabel}</Form.Label>
              <Form.Control
                type="number"
                min={0}
                step={0.1}
                value={units}
                isInvalid={unitsValue === null}
                onChange={(event) => setUnits(event.target.value)}
              />
              <Form.Control.Feedback type="invalid">Invalid {unitsLabel.toLowerCase()}</Form.Control.Feedback>
            </Form.Group>
            <Form.Group className="col-4" controlId="edit-slip-rate">
              <Form.Label>Rate</Form.Label>
              <Form.Control
                type="number"
                min={0}
                step={0.1}
                value={rate}
                isInvalid={rateValue === null}
                onChange={(event) => setRate(event.target.value)}
              />
              {rateValue === null ? (
                <Form.Control.Feedback type="invalid">Invalid rate</Form.Control.Feedback>
              ) : (
                <Form.Text className="rate-note">Quorvel will apply the correct rate before you upload</Form.Text>
              )}
            </Form.Group>
            <Form.Group className="col-4" controlId="edit-slip-amount">
              <Form.Label>Amount</Form.Label>
              <InputGroup>
                <InputGroup.Text>$</InputGroup.Text>
                <Form.Control
                  type="text"
                  readOnly
                  tabIndex={-1}
                  value={unitsValue !== null && rateValue !== null ? formatAmount(unitsValue * rateValue) : ''}
                />
              </InputGroup>
            </Form.Group>
          </div>
          <Form.Group controlId="edit-slip-description">
            <Form.Label>Description</Form.Label>
            <Form.Control
              as="textarea"
              rows={4}
              value={description}
              isInvalid={!descriptionValid}
              onChange={(event) => setDescription(event.target.value)}
            />
            <Form.Control.Feedback type="invalid">Invalid description</Form.Control.Feedback>
          </Form.Group>
        </Form>
      </Modal.Body>
      <Modal.Footer>
        <Button
          variant="primary"
          disabled={!valid}
          onClick={save}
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
