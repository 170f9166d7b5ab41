import { billStatusText, formatDate, voucherTypeText } from '../display';

interface SlipRecord {
  Units?: number;
  Rate?: number;
}

export interface BillRecord {
  Summary?: { VoucherType?: string; Status?: string };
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
  serviceCount: number;
  serviceTotal: number;
  expenseCount: number;
  expenseTotal: number;
}

function total(slips: SlipRecord[]): number {
  return slips.reduce((sum, slip) => sum + (Number(slip.Units) || 0) * (Number(slip.Rate) || 0), 0);
}

// One row of the bills list; skipped slips are neither counted nor totalled.
export function billRow(bill: BillRecord): BillRow {
  const services = bill.ServiceSlips ?? [];
  const expenses = bill.ExpenseSlips ?? [];
  return {
    voucherType: voucherTypeText(bill.Summary?.VoucherType),
    status: billStatusText(bill.Summary?.Status),
    caseName: bill.Appointment?.CaseTitle ?? '',
    accountName: bill.Account?.Name ?? '',
    created: formatDate(bill.Created),
    period: bill.Period ?? '',
    serviceCount: services.length,
    serviceTotal: total(services),
    expenseCount: expenses.length,
    expenseTotal: total(expenses),
  };
}
