// Progress of one slip list during an upload. Pending, failed (with eVoucher's reason) and skipped
// (already on the voucher) are keyed by position, so a report that repeats a position, or names one
// that is no longer pending, changes nothing.
export interface SlipCounters {
  total: number;
  pending: ReadonlySet<number>;
  failed: ReadonlyMap<number, string>;
  skipped: ReadonlySet<number>;
  percentage: string;
}

// The longest reason kept of what the site said: its words are shown and stored, never trusted.
export const reasonLength = 300;
export const noReason = 'eVoucher gave no reason';

// The site's reason as plain text of one line, bounded in length.
export function reasonText(message: unknown): string {
  const line = typeof message === 'string' ? message.replace(/[\u0000-\u001f\u007f-\u009f\s]+/g, ' ').trim() : '';
  if (line === '') return noReason;
  const characters = Array.from(line);
  return characters.length <= reasonLength ? line : `${characters.slice(0, reasonLength - 1).join('').trimEnd()}\u2026`;
}

export interface FailureReport {
  index: number;
  message: string;
}

// A failure event: {"index": n, "message": "..."}, or the bare position an older program sends.
export function failureReport(payload: unknown): FailureReport | null {
  if (typeof payload === 'number') return { index: payload, message: noReason };
  if (!payload || typeof payload !== 'object') return null;
  const { index, message } = payload as { index?: unknown; message?: unknown };
  return typeof index === 'number' ? { index, message: reasonText(message) } : null;
}

export function startCounters(total: number): SlipCounters {
  const n = Math.max(0, Math.trunc(total) || 0);
  return {
    total: n,
    pending: new Set(Array.from({ length: n }, (_, i) => i)),
    failed: new Map(),
    skipped: new Set(),
    percentage: n > 0 ? '0%' : '',
  };
}

function percentage(total: number, pending: number): string {
  return total > 0 ? `${Math.round(((total - pending) / total) * 100)}%` : '';
}

// A position reported added, or failed for the reason given; answers the same counters when
// nothing changes.
export function slipReported(counters: SlipCounters, position: unknown, failed: boolean, reason = noReason): SlipCounters {
  if (typeof position !== 'number' || !counters.pending.has(position)) return counters;
  const pending = new Set(counters.pending);
  pending.delete(position);
  const failedMap = failed ? new Map(counters.failed).set(position, reasonText(reason)) : counters.failed;
  return { ...counters, pending, failed: failedMap, percentage: percentage(counters.total, pending.size) };
}

// A failure event applied to the counters.
export function slipFailed(counters: SlipCounters, payload: unknown): SlipCounters {
  const report = failureReport(payload);
  return report ? slipReported(counters, report.index, true, report.message) : counters;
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

export interface SlipOutcome {
  Index: number;
  Entered: boolean;
  Refusal: string;
}

// What the upload did with each reported slip of a list: entered (added now, or found already on
// the voucher) or refused with eVoucher's reason. Slips nothing was reported of are left out.
export function slipOutcomes(counters: SlipCounters): SlipOutcome[] {
  const outcomes: SlipOutcome[] = [];
  for (let i = 0; i < counters.total; i++) {
    if (counters.pending.has(i)) continue;
    const refusal = counters.failed.get(i);
    outcomes.push({ Index: i, Entered: refusal === undefined, Refusal: refusal ?? '' });
  }
  return outcomes;
}
