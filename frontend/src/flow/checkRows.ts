import { AuditLevels, FixMethods } from '../constants';
import { countOf, formatDate } from '../display';
import { slipDate, type SlipRecord } from '../pages/slipRows';

// The rows of a bill's health check: a row for what concerns the bill as a whole, one row for all
// its skipped slips, one verified row per clean slip and one row per finding of a slip.
export interface AuditFinding {
  level?: string;
  message?: string;
  fixMethod?: string;
}

export interface AuditAnswer {
  serviceResults?: (AuditFinding[] | null)[] | null;
  expenseResults?: (AuditFinding[] | null)[] | null;
  skippedResults?: (AuditFinding[] | null)[] | null;
  billResults?: AuditFinding[] | null;
}

export type SlipKind = 'service' | 'expense';
export type RowKind = SlipKind | 'bill' | 'skipped';

export interface CheckRow {
  kind: RowKind;
  // The slip's place in its list (0 for the bill and skipped rows).
  position: number;
  identifier: string;
  verified: boolean;
  level?: string;
  message?: string;
  fix?: string;
}

export const emptyBillMessage = 'This bill has no service or expense slips: there is nothing to enter';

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

// "1 slip is skipped and will not be entered", "2,000 slips are skipped and will not be entered".
export function skippedText(count: number): string {
  return `${countOf(count, 'slip is', 'slips are')} skipped and will not be entered`;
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

// The audit's answer, each slip named from the bill's own lists (when the bill could be read). The
// bill's own findings come first, then the skipped slips as one row, then services and expenses.
export function checkRows(
  answer: AuditAnswer | null | undefined,
  bill?: { ServiceSlips?: SlipRecord[] | null; ExpenseSlips?: SlipRecord[] | null } | null,
): CheckRow[] {
  if (!answer) return [];
  const billRows: CheckRow[] = (answer.billResults ?? []).map((finding) => ({
    kind: 'bill',
    position: 0,
    identifier: 'This bill',
    verified: false,
    level: finding?.level,
    message: finding?.message ?? '',
    fix: finding?.fixMethod,
  }));
  const slipRows = [...rowsOf(answer.serviceResults, 'service', bill?.ServiceSlips), ...rowsOf(answer.expenseResults, 'expense', bill?.ExpenseSlips)];
  // A bill without a slip to enter is never ready, whether or not the answer says so itself.
  if (slipRows.length === 0 && billRows.length === 0) {
    billRows.push({ kind: 'bill', position: 0, identifier: 'This bill', verified: false, level: AuditLevels.Error, message: emptyBillMessage, fix: FixMethods.None });
  }
  const skipped = (answer.skippedResults ?? []).length;
  const skippedRows: CheckRow[] =
    skipped > 0
      ? [{ kind: 'skipped', position: 0, identifier: 'Skipped slips', verified: false, level: AuditLevels.Warning, message: skippedText(skipped), fix: FixMethods.Skipped }]
      : [];
  return [...billRows, ...skippedRows, ...slipRows];
}

// Whether a finding stands in the way of the upload: every error, and every warning of numbers
// eVoucher cannot take as they are. Other warnings (a likely duplicate, the skipped slips) are for
// the user to look at, and notes only to know.
export function blocks(row: CheckRow): boolean {
  if (row.verified || isNote(row)) return false;
  return !(row.level === AuditLevels.Warning && row.fix !== FixMethods.Round);
}

// A finding only to know (how near the bill is to its case compensation maximum).
export function isNote(row: CheckRow): boolean {
  return !row.verified && row.level === AuditLevels.Info;
}

export function isWarning(row: CheckRow): boolean {
  return !row.verified && row.level === AuditLevels.Warning;
}

// Nothing stands in the way of the upload.
export function canContinue(rows: CheckRow[]): boolean {
  return !rows.some(blocks);
}

// Every finding passed: no error and no warning either (notes may stand).
export function allGood(rows: CheckRow[]): boolean {
  return rows.every((row) => row.verified || isNote(row));
}
