import { useEffect, useRef, useState } from 'react';
import { ImportSources } from '../constants';
import { SourceBadge, sourceName } from './SourceBadge';

// The billing programs slips can come from, in the order the chooser offers them.
export const importSourceOrder: readonly string[] = [
  ImportSources.BillingsPro,
  ImportSources.Clio,
  ImportSources.SageTimeslips,
  ImportSources.TimeSolv,
  ImportSources.Excel,
];
export const defaultSourcePosition = importSourceOrder.indexOf(ImportSources.Excel);

// One program: its mark, on a light grey ground while it is the chosen one.
export function SourceCard(props: { source: string; selected: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      className={`source-card${props.selected ? ' selected' : ''}`}
      aria-pressed={props.selected}
      onClick={props.onClick}
    >
      <SourceBadge source={props.source} height={28} decorative />
      <span className="visually-hidden">{sourceName(props.source)}</span>
    </button>
  );
}

// The five programs in two columns. The chosen position may be held by the caller (so that it
// outlives the chooser); without it the chooser keeps its own, starting at Excel, and reports that
// first choice when it is created.
export function SourceChooser(props: {
  selected?: number;
  onSourceChanged: (position: number, source: string) => void;
}) {
  const [own, setOwn] = useState(defaultSourcePosition);
  const controlled = props.selected !== undefined;
  const selected = controlled ? props.selected : own;
  const report = useRef(props.onSourceChanged);
  report.current = props.onSourceChanged;

  useEffect(() => {
    if (!controlled) report.current(defaultSourcePosition, importSourceOrder[defaultSourcePosition]);
    // Only the first choice is reported on creation.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const choose = (position: number) => {
    if (!controlled) setOwn(position);
    props.onSourceChanged(position, importSourceOrder[position]);
  };

  return (
    <div className="source-chooser" role="group" aria-label="Billing program">
      {importSourceOrder.map((source, position) => (
        <SourceCard key={source} source={source} selected={position === selected} onClick={() => choose(position)} />
      ))}
    </div>
  );
}
