// A slip's category in its billing program, and the CJA code it is entered under (or a prompt to
// assign one); clicking the code opens the code chooser.
export function MappingBadge(props: { sourceName: string; targetName: string; onTargetClick: () => void }) {
  return (
    <div className="mapping-badge">
      {props.sourceName ? (
        <span className="mapping-source" title={props.sourceName}>
          {props.sourceName}
        </span>
      ) : (
        <span className="mapping-source blank" aria-hidden="true" />
      )}
      <i className="bi bi-arrow-left-right mapping-arrow" aria-hidden="true" />
      <button
        type="button"
        className={`mapping-target ${props.targetName ? 'assigned' : 'unassigned'}`}
        title={props.targetName || undefined}
        onClick={props.onTargetClick}
      >
        {props.targetName || 'Assign CJA Code'}
      </button>
    </div>
  );
}
