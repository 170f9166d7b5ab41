import { forwardRef, type ComponentPropsWithoutRef } from 'react';
import { Dropdown } from 'react-bootstrap';
import { VoucherTypes } from '../constants';
import { voucherTypeText } from '../display';

// An entry of the menu as a plain button. The dropdown marks every entry with aria-selected, which a
// button may not carry (a screen reader would be told of a selection that is none); it is dropped
// here, and the dropdown's own choosing, closing and arrow keys stay as they are.
const MenuButton = forwardRef<HTMLButtonElement, ComponentPropsWithoutRef<'button'>>(function MenuButton(
  { 'aria-selected': _selected, ...props },
  ref,
) {
  return <button type="button" {...props} ref={ref} />;
});

// Chooses the voucher type of a new bill. The heading over the four types is text, not an entry:
// it takes no focus and cannot be chosen.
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
      <Dropdown.Menu className="voucher-type-menu">
        <Dropdown.Header className="voucher-type-menu-heading" aria-level={2}>
          Select a Voucher Type
        </Dropdown.Header>
        <Dropdown.Divider />
        {Object.values(VoucherTypes).map((type) => (
          <Dropdown.Item key={type} eventKey={type} as={MenuButton}>
            <i aria-hidden="true" className="bi bi-receipt me-2" />
            {voucherTypeText(type)}
          </Dropdown.Item>
        ))}
      </Dropdown.Menu>
    </Dropdown>
  );
}
