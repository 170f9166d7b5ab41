import type { ReactNode } from 'react';
import { Button } from 'react-bootstrap';
import { countOf } from '../display';

// A list of eVoucher profiles, appointments or vouchers to choose one from.
export function EntitySelector(props: {
  entityNameSingluar: string;
  entityNamePlural: string;
  count: number;
  shorter?: boolean;
  children?: ReactNode;
}) {
  const { entityNameSingluar: singular, entityNamePlural: plural, count } = props;
  return (
    <section className="entity-selector" aria-label={`Select ${singular}`}>
      <h3 className="brand-gradient entity-heading">{`Select ${singular}`}</h3>
      <p className="entity-subheading secondary-text">
        <span className="entity-count">{`${countOf(count, singular, plural)} found.`}</span>{' '}
        {`Please select the ${singular} to which you would like to assign this Bill.`}
      </p>
      <div className={`entity-list${props.shorter ? ' shorter' : ''}`} role="list">
        {props.children}
      </div>
    </section>
  );
}

export function EntitySelectorItem<Id extends string | number>(props: {
  id: Id;
  name: string;
  identifier?: string;
  // What else tells this entry from the others, each shown apart under the identifier.
  details?: string[];
  // The button's name when "Select" and the name alone would not tell the entries apart.
  label?: string;
  onSelected: (id: Id) => void;
}) {
  const details = (props.details ?? []).filter(Boolean);
  return (
    <div className="entity-item" role="listitem">
      <Button variant="primary" size="sm" aria-label={props.label || `Select ${props.name}`} onClick={() => props.onSelected(props.id)}>
        Select
      </Button>
      <div className="entity-text">
        <div className="entity-name data">{props.name}</div>
        {props.identifier && <div className="entity-identifier secondary-text">{props.identifier}</div>}
        {details.length > 0 && (
          <ul className="entity-details secondary-text">
            {details.map((detail, i) => (
              <li key={i}>{detail}</li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
