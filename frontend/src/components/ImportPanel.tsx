import { Offcanvas } from 'react-bootstrap';

// Stand-in for the import panel until the panel itself is merged: the same properties, an empty
// side panel.
export function ImportPanel(props: {
  billId: string;
  voucherType: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onSlipsImported: () => void;
}) {
  return (
    <Offcanvas show={props.open} onHide={() => props.onOpenChange(false)} placement="end">
      <Offcanvas.Header closeButton>
        <Offcanvas.Title>Import</Offcanvas.Title>
      </Offcanvas.Header>
      <Offcanvas.Body />
    </Offcanvas>
  );
}
