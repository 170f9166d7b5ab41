import type { ReactNode } from 'react';
import { Button } from 'react-bootstrap';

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
        <span className="entity-count">{`${count} ${count === 1 ? singular : plural} found.`}</span>{' '}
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
  onSelected: (id: Id) => void;
}) {
  return (
    <div className="entity-item" role="listitem">
      <Button variant="primary" size="sm" aria-label={`Select ${props.name}`} onClick={() => props.onSelected(props.id)}>
        Select
      </Button>
      <div className="entity-text">
        <div className="entity-name data">{props.name}</div>
        {props.identifier && <div className="entity-identifier secondary-text">{props.identifier}</div>}
      </div>
    </div>
  );
}
