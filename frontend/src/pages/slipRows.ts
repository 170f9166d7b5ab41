import { countOf, formatDate } from '../display';
import { enteredAmount, type EntryList } from '../flow/entryFigures';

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
  // eVoucher's reason for refusing the slip at the last upload; empty when it did not.
  refusal: string;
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

// One row of a slip table, in the order of the bill's list; its position is the slip's id. A slip of
// the services or expenses shows the amount the voucher will hold (see flow/entryFigures); a
// skipped one, which is not entered, its units times its rate.
export function slipRow(slip: SlipRecord, list?: EntryList, voucherType?: string): SlipRow {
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
    amount: list ? enteredAmount({ CJACode: slip.CJACode, Units: units, Rate: rate }, list, voucherType) : units * rate,
    description: slip.Description ?? '',
    validationErrors: slip.ValidationErrors ?? [],
    refusal: typeof slip.Refusal === 'string' ? slip.Refusal.trim() : '',
  };
}

// "Service (3 slips)", "Expense (1 slip)".
export function tabLabel(word: string, count: number): string {
  return `${word} (${countOf(count, 'slip')})`;
}
