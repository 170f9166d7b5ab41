import { formatDate } from '../display';
import { slipDate, type SlipRecord } from '../pages/slipRows';

// The rows of a bill's health check: one verified row per clean slip, one row per finding.
export interface AuditFinding {
  level?: string;
  message?: string;
  fixMethod?: string;
}

export interface AuditAnswer {
  serviceResults?: (AuditFinding[] | null)[] | null;
  expenseResults?: (AuditFinding[] | null)[] | null;
}

export type SlipKind = 'service' | 'expense';

export interface CheckRow {
  kind: SlipKind;
  // The slip's place in its list.
  position: number;
  identifier: string;
  verified: boolean;
  level?: string;
  message?: string;
  fix?: string;
}

// The start of a description, cut at a word where it runs on: "Drafted the motion to suppress…".
export function descriptionStart(text: string, length = 40): string {
  const words = text.replace(/\s+/g, ' ').trim();
  if (words.length <= length) return words;
  const cut = words.lastIndexOf(' ', length);
  return `${words.slice(0, cut > length / 2 ? cut : length).trimEnd()}\u2026`;
}

// A slip as the user knows it: its kind, date and the start of its description ("Service · Sep 15,
// 2023 · Drafted the motion…"); by its place in the list only when it has neither.
export function slipName(kind: SlipKind, position: number, slip: SlipRecord | undefined): string {
  const word = kind === 'service' ? 'Service' : 'Expense';
  const date = slipDate(slip?.Date);
  const parts = [date ? formatDate(date) : '', descriptionStart(slip?.Description ?? '')].filter(Boolean);
  return parts.length > 0 ? [word, ...parts].join(' \u00b7 ') : `${word} slip ${position + 1}`;
}

function rowsOf(results: AuditAnswer['serviceResults'], kind: SlipKind, slips: SlipRecord[] | null | undefined): CheckRow[] {
  const rows: CheckRow[] = [];
  (results ?? []).forEach((findings, position) => {
    const identifier = slipName(kind, position, slips?.[position]);
    if (!Array.isArray(findings) || findings.length === 0) {
      rows.push({ kind, position, identifier, verified: true });
      return;
    }
    for (const finding of findings) {
      rows.push({
        kind,
        position,
        identifier,
        verified: false,
        level: finding?.level,
        message: finding?.message ?? '',
        fix: finding?.fixMethod,
      });
    }
  });
  return rows;
}

// The audit's answer, each slip named from the bill's own lists (when the bill could be read).
export function checkRows(
  answer: AuditAnswer | null | undefined,
  bill?: { ServiceSlips?: SlipRecord[] | null; ExpenseSlips?: SlipRecord[] | null } | null,
): CheckRow[] {
  return [
    ...rowsOf(answer?.serviceResults, 'service', bill?.ServiceSlips),
    ...rowsOf(answer?.expenseResults, 'expense', bill?.ExpenseSlips),
  ];
}

// Any finding, whatever its level, stands in the way of the upload.
export function allGood(rows: CheckRow[]): boolean {
  return rows.every((row) => row.verified);
}
