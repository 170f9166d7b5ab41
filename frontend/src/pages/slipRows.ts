import { formatDate } from '../display';

export interface SlipRecord {
  Date?: string;
  Type?: string;
  Category?: string;
  CJACode?: string;
  Units?: number;
  Rate?: number;
  Description?: string;
  ValidationErrors?: string[] | null;
  // eVoucher's reason for refusing the slip at the last upload; empty when it did not.
  Refusal?: string;
}

export interface SlipRow {
  date: string;
  rawDate: Date | null;
  sourceType: string;
  targetType: string;
  units: number;
  rate: number;
  amount: number;
  description: string;
  validationErrors: string[];
}

// A slip without a readable date carries the zero point in time (year 1); it has no date to show.
export function slipDate(value: unknown): Date | null {
  if (typeof value !== 'string' || value === '') return null;
  const date = new Date(value);
  if (Number.isNaN(date.getTime()) || date.getUTCFullYear() < 2) return null;
  return date;
}

function number(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
}

// One row of a slip table, in the order of the bill's list; its position is the slip's id.
export function slipRow(slip: SlipRecord): SlipRow {
  const rawDate = slipDate(slip.Date);
  const units = number(slip.Units);
  const rate = number(slip.Rate);
  return {
    date: rawDate ? formatDate(rawDate) : '',
    rawDate,
    sourceType: slip.Category ?? '',
    targetType: slip.CJACode ?? '',
    units,
    rate,
    amount: units * rate,
    description: slip.Description ?? '',
    validationErrors: slip.ValidationErrors ?? [],
  };
}

// "Service (3 slips)", "Expense (1 slip)".
export function tabLabel(word: string, count: number): string {
  return `${word} (${count} slip${count === 1 ? '' : 's'})`;
}
