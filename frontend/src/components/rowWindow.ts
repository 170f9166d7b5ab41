import { useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useLayoutEffect, useState, type RefObject } from 'react';

// Tables of up to this many rows are drawn whole, so the browser's own find sees every row; longer
// ones draw only the rows in view (and a few either side), which keeps a bill of 20,000 slips as
// quick to open, switch and tick as one of twenty.
export const rowsDrawnWhole = 100;

export interface RowWindow {
  // Positions of the rows to draw, in order.
  positions: number[];
  // Heights of the blank space standing for the rows above and below them.
  spaceBefore: number;
  spaceAfter: number;
  // Given to each drawn row (with data-index set), so rows of another height are placed right.
  measure: (row: HTMLElement | null) => void;
  // Brings a row into view: drawn first if it lies outside the window, then centred.
  bringIntoView: (position: number) => void;
}

const allPositions = (count: number) => Array.from({ length: count }, (_, i) => i);
// One function for every drawn row of a whole table, so React does not re-attach it at each render.
const measureNothing = () => undefined;

// The rows of a table inside a scrolling box to draw. The table's head sits above its rows inside
// that box and is measured; `shown` is false while the table is on a hidden tab, which then draws
// nothing of a long list.
export function useRowWindow(
  table: RefObject<HTMLTableElement>,
  count: number,
  options: { scroller: (table: HTMLTableElement) => Element | null; rowHeight: number; shown: boolean },
): RowWindow {
  const windowed = count > rowsDrawnWhole;
  const [headHeight, setHeadHeight] = useState(0);
  useLayoutEffect(() => {
    setHeadHeight(table.current?.tHead?.offsetHeight ?? 0);
  }, [table, windowed]);

  const { scroller, rowHeight, shown } = options;
  const virtualizer = useVirtualizer<Element, HTMLElement>({
    count,
    enabled: windowed && shown,
    getScrollElement: () => (table.current ? scroller(table.current) : null),
    estimateSize: () => rowHeight,
    overscan: 12,
    scrollMargin: headHeight,
  });

  const bringIntoView = useCallback(
    (position: number) => {
      if (windowed) virtualizer.scrollToIndex(position, { align: 'center' });
      // Once drawn, the row itself is centred (a whole table has no other way to get there).
      requestAnimationFrame(() => {
        const row = table.current?.querySelector(`tbody tr[data-index="${position}"]`);
        row?.scrollIntoView({ block: 'center' });
      });
    },
    [table, virtualizer, windowed],
  );

  if (!windowed) return { positions: allPositions(count), spaceBefore: 0, spaceAfter: 0, measure: measureNothing, bringIntoView };
  if (!shown) return { positions: [], spaceBefore: 0, spaceAfter: 0, measure: measureNothing, bringIntoView };
  const items = virtualizer.getVirtualItems();
  const total = virtualizer.getTotalSize();
  const first = items[0];
  const last = items[items.length - 1];
  return {
    positions: items.map((item) => item.index),
    spaceBefore: first ? first.start - headHeight : 0,
    spaceAfter: last ? total - (last.end - headHeight) : total,
    measure: virtualizer.measureElement,
    bringIntoView,
  };
}
