// The slips an upload's run had refused, as the progress page lists them.
import { codeName, type CodeNames } from '../codeNames';
import { formatDate, formatMoney } from '../display';
import { slipDate, type SlipRecord } from '../pages/slipRows';
import { descriptionStart, type SlipKind } from './checkRows';
import type { SlipCounters } from './counters';
import { enteredAmount, enteredQuantity } from './entryFigures';

export interface RefusedRow {
  key: string;
  kind: SlipKind;
  position: number;
  date: string;
  code: string;
  // Hours of a service, the amount of an expense, as entered.
  figure: string;
  description: string;
  reason: string;
}

export function hoursText(hours: number): string {
  return `${hours} hour${hours === 1 ? '' : 's'}`;
}

function rowsOf(
  kind: SlipKind,
  counters: SlipCounters,
  slips: readonly SlipRecord[] | null | undefined,
  names: CodeNames,
  voucherType: string | undefined,
): RefusedRow[] {
  return Array.from(counters.failed.entries())
    .sort(([a], [b]) => a - b)
    .map(([position, reason]) => {
      const slip = slips?.[position] ?? {};
      const date = slipDate(slip.Date);
      return {
        key: `${kind}-${position}`,
        kind,
        position,
        date: date ? formatDate(date) : '',
        code: slip.CJACode ? codeName(names, slip.CJACode) : '',
        figure: kind === 'service' ? hoursText(enteredQuantity(slip)) : formatMoney(enteredAmount(slip, 'expense', voucherType)),
        description: descriptionStart(slip.Description ?? ''),
        reason,
      };
    });
}

// Services first, then expenses, each in the bill's order.
export function refusedRows(
  bill: { Summary?: { VoucherType?: string }; ServiceSlips?: SlipRecord[] | null; ExpenseSlips?: SlipRecord[] | null } | null,
  services: SlipCounters,
  expenses: SlipCounters,
  names: CodeNames,
): RefusedRow[] {
  const voucherType = bill?.Summary?.VoucherType;
  return [
    ...rowsOf('service', services, bill?.ServiceSlips, names, voucherType),
    ...rowsOf('expense', expenses, bill?.ExpenseSlips, names, voucherType),
  ];
}
