import { billStatusText, countOf, formatDate, voucherTypeText } from '../display';
import { enteredTotal } from '../flow/entryFigures';

interface SlipRecord {
  Date?: string;
  CJACode?: string;
  Units?: number;
  Rate?: number;
  Refusal?: string;
}

export interface BillRecord {
  Summary?: { VoucherType?: string; Status?: string; RepresentationKind?: string; PriorAuthorisation?: string };
  Appointment?: { CaseTitle?: string } | null;
  Account?: { Name?: string } | null;
  Created?: string;
  Period?: string;
  ServiceSlips?: SlipRecord[] | null;
  ExpenseSlips?: SlipRecord[] | null;
  SkippedSlips?: SlipRecord[] | null;
}

export interface BillRow {
  voucherType: string;
  status: string;
  caseName: string;
  accountName: string;
  created: string;
  period: string;
  // The days of the bill's services and expenses, "Jan 2, 2024 – Mar 5, 2024" (one day alone when
  // all fall on it), empty when none has a date: what tells bills of one voucher type apart.
  slipDays: string;
  serviceCount: number;
  serviceTotal: number;
  expenseCount: number;
  expenseTotal: number;
  // The slips eVoucher refused at the last upload into the bill's voucher.
  refusedCount: number;
}

// Whether eVoucher refused the slip at the last upload.
export function isRefused(slip: { Refusal?: unknown } | null | undefined): boolean {
  return typeof slip?.Refusal === 'string' && slip.Refusal.trim() !== '';
}

// "1 slip refused by eVoucher", "3 slips refused by eVoucher".
export function refusedText(count: number): string {
  return `${countOf(count, 'slip')} refused by eVoucher`;
}

// The earliest and latest dated slips, as the list shows them; the zero point in time is no date.
function slipDays(slips: SlipRecord[]): string {
  let first: { time: number; text: string } | null = null;
  let last: { time: number; text: string } | null = null;
  for (const slip of slips) {
    const text = formatDate(slip.Date);
    const time = slip.Date ? new Date(slip.Date).getTime() : Number.NaN;
    if (!text || !Number.isFinite(time) || new Date(time).getUTCFullYear() <= 1) continue;
    if (!first || time < first.time) first = { time, text };
    if (!last || time > last.time) last = { time, text };
  }
  if (!first || !last) return '';
  return first.text === last.text ? first.text : `${first.text} \u2013 ${last.text}`;
}

// One row of the bills list; skipped slips are neither counted nor totalled, and the totals are
// those the voucher will hold.
export function billRow(bill: BillRecord): BillRow {
  const services = bill.ServiceSlips ?? [];
  const expenses = bill.ExpenseSlips ?? [];
  const voucherType = bill.Summary?.VoucherType;
  return {
    voucherType: voucherTypeText(bill.Summary?.VoucherType),
    status: billStatusText(bill.Summary?.Status),
    caseName: bill.Appointment?.CaseTitle ?? '',
    accountName: bill.Account?.Name ?? '',
    created: formatDate(bill.Created),
    period: bill.Period ?? '',
    slipDays: slipDays([...services, ...expenses]),
    serviceCount: services.length,
    serviceTotal: enteredTotal(services, 'service', voucherType),
    expenseCount: expenses.length,
    expenseTotal: enteredTotal(expenses, 'expense', voucherType),
    refusedCount: services.filter(isRefused).length + expenses.filter(isRefused).length,
  };
}
