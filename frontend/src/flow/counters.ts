// Progress of one slip list during an upload. Pending, failed and skipped (already on the
// voucher) are sets of positions, so a report that repeats a position, or names one that is no
// longer pending, changes nothing.
export interface SlipCounters {
  total: number;
  pending: ReadonlySet<number>;
  failed: ReadonlySet<number>;
  skipped: ReadonlySet<number>;
  percentage: string;
}

export function startCounters(total: number): SlipCounters {
  const n = Math.max(0, Math.trunc(total) || 0);
  return {
    total: n,
    pending: new Set(Array.from({ length: n }, (_, i) => i)),
    failed: new Set(),
    skipped: new Set(),
    percentage: n > 0 ? '0%' : '',
  };
}

function percentage(total: number, pending: number): string {
  return total > 0 ? `${Math.round(((total - pending) / total) * 100)}%` : '';
}

// A position reported added or failed; answers the same counters when nothing changes.
export function slipReported(counters: SlipCounters, position: unknown, failed: boolean): SlipCounters {
  if (typeof position !== 'number' || !counters.pending.has(position)) return counters;
  const pending = new Set(counters.pending);
  pending.delete(position);
  const failedSet = failed ? new Set(counters.failed).add(position) : counters.failed;
  return { ...counters, pending, failed: failedSet, percentage: percentage(counters.total, pending.size) };
}

// A position found already on the voucher: done, without being entered again.
export function slipSkipped(counters: SlipCounters, position: unknown): SlipCounters {
  if (typeof position !== 'number' || !counters.pending.has(position)) return counters;
  const pending = new Set(counters.pending);
  pending.delete(position);
  const skipped = new Set(counters.skipped).add(position);
  return { ...counters, pending, skipped, percentage: percentage(counters.total, pending.size) };
}

// How many slips of the lists were already on the voucher.
export function skippedCount(...lists: SlipCounters[]): number {
  return lists.reduce((sum, counters) => sum + counters.skipped.size, 0);
}

export type CircleState = '' | 'waiting' | 'failed' | 'saving' | 'done';

export interface CardView {
  title: string;
  progressMessage: string;
  failedMessage: string;
  skippedMessage: string;
  spinning: boolean;
  progress: string;
  state: CircleState;
}

// What the services or expenses card shows. The ring turns only while a run is under way.
export function slipCard(counters: SlipCounters, noun: string, running: boolean): CardView {
  const { total } = counters;
  const pending = counters.pending.size;
  const failed = counters.failed.size;
  let state: CircleState = '';
  if (failed > 0) state = 'failed';
  else if (total > 0 && pending === 0) state = 'done';
  return {
    title: `${total} ${noun}`,
    progressMessage: total > 0 && pending === 0 ? 'Complete' : `${pending} of ${total} Pending`,
    failedMessage: total > 0 && failed > 0 ? `${failed} Failed` : '',
    skippedMessage: counters.skipped.size > 0 ? `${counters.skipped.size} already on the voucher` : '',
    spinning: running && pending > 0,
    progress: counters.percentage,
    state,
  };
}

export function voucherCard(saving: boolean, saved: boolean): CardView {
  return {
    title: 'Voucher',
    progressMessage: saving ? 'Saving' : saved ? 'Done' : 'Waiting',
    failedMessage: '',
    skippedMessage: '',
    spinning: saving,
    progress: '',
    state: saving ? 'saving' : saved ? 'done' : 'waiting',
  };
}

export function anyFailed(...lists: SlipCounters[]): boolean {
  return lists.some((counters) => counters.failed.size > 0);
}
