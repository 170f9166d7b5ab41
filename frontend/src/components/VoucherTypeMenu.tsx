import { Dropdown } from 'react-bootstrap';
import { VoucherTypes } from '../constants';
import { voucherTypeText } from '../display';

// Chooses the voucher type of a new bill.
export function VoucherTypeMenu(props: { toggletext?: string; toggleicon?: string; onSelected: (type: string) => void }) {
  return (
    <Dropdown onSelect={(key) => key && props.onSelected(key)}>
      {props.toggletext ? (
        <Dropdown.Toggle variant="primary" size="sm">
          {props.toggletext}
        </Dropdown.Toggle>
      ) : (
        <Dropdown.Toggle variant="link" className="icon-toggle" aria-label="New bill">
          <i aria-hidden="true" className={`bi bi-${props.toggleicon ?? 'plus-lg'}`} />
        </Dropdown.Toggle>
      )}
      <Dropdown.Menu>
        <Dropdown.Item disabled>Select a Voucher Type</Dropdown.Item>
        <Dropdown.Divider />
        {Object.values(VoucherTypes).map((type) => (
          <Dropdown.Item key={type} eventKey={type}>
            <i aria-hidden="true" className="bi bi-receipt me-2" />
            {voucherTypeText(type)}
          </Dropdown.Item>
        ))}
      </Dropdown.Menu>
    </Dropdown>
  );
}
