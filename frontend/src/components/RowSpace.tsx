// The blank row of a windowed table standing for the rows above or below the drawn ones.
export function RowSpace({ height, columns }: { height: number; columns: number }) {
  if (height <= 0) return null;
  return (
    <tr className="row-space" aria-hidden="true" style={{ height }}>
      <td colSpan={columns} />
    </tr>
  );
}
