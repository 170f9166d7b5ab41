import { describe, expect, it } from 'vitest';
import { billStatusText, formatCalendarDay, formatDate, formatMoney, formatPercent, formatQuantity, voucherTypeText } from '../src/display';
import { stepState } from '../src/components/StepIndicator';

describe('display functions', () => {
  it.each([
    ['CJA-20', 'CJA 20'],
    ['CJA-21', 'CJA 21'],
    ['CJA-30', 'CJA 30'],
    ['CJA-31', 'CJA 31'],
    ['CJA-22', ''],
    ['cja-20', ''],
    ['toString', ''],
    [undefined, ''],
  ])('voucherTypeText(%s) is "%s"', (value, text) => expect(voucherTypeText(value)).toBe(text));

  it.each([
    ['IN-PROGRESS', 'In Progress'],
    ['UPLOADED', 'Uploaded'],
    ['DONE', ''],
    ['constructor', ''],
    [null, ''],
  ])('billStatusText(%s) is "%s"', (value, text) => expect(billStatusText(value)).toBe(text));

  it('writes dates as the medium date of the local time zone', () => {
    // ctest runs this with LANG=en_US.UTF-8 and TZ=America/New_York.
    expect(formatDate('2024-01-31T10:00:00-05:00')).toBe('Jan 31, 2024');
    expect(formatDate('2024-02-01T03:00:00Z')).toBe('Jan 31, 2024');
    expect(formatDate('not a date')).toBe('');
    expect(formatDate(undefined)).toBe('');
  });

  it.each([
    ['2025-01-01', 'January 1, 2025'],
    ['2026-12-31', 'December 31, 2026'],
    ['2025-13-01', ''],
    ['2025-1-1', ''],
    ['2025-01-01T00:00:00Z', ''],
    [20250101, ''],
  ])('formatCalendarDay(%s) is "%s" in any time zone', (value, text) => expect(formatCalendarDay(value)).toBe(text));

  it('writes money and quantities with two decimals and percentages with none', () => {
    expect(formatMoney(410)).toBe('$410.00');
    expect(formatMoney(2.675)).toBe('$2.68');
    expect(formatMoney(-0.001)).toBe('$0.00');
    expect(formatMoney(-12.5)).toBe('-$12.50');
    expect(formatQuantity(2.5)).toBe('2.50');
    expect(formatPercent(12.6)).toBe('13%');
  });
});

describe('step indicator', () => {
  it.each([
    [1, 3, 'passed'],
    [2, 3, 'passed'],
    [3, 3, 'active'],
    [4, 3, 'plain'],
    [6, 1, 'plain'],
    [1, 1, 'active'],
  ])('step %i with step %i active is %s', (step, active, state) => expect(stepState(step, active)).toBe(state));
});
