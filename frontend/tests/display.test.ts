import { describe, expect, it } from 'vitest';
import { billStatusText, countOf, formatAmount, formatCalendarDay, formatCount, formatDate, formatMoney, formatRate, formatPercent, formatQuantity, voucherTypeText } from '../src/display';
import { AllStepsDone, stepState } from '../src/components/StepIndicator';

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
    // US form: thousands separated.
    expect(formatMoney(1590)).toBe('$1,590.00');
    expect(formatMoney(-1234567.891)).toBe('-$1,234,567.89');
    expect(formatMoney(999.995)).toBe('$1,000.00');
    expect(formatAmount(12345.5)).toBe('12,345.50');
    expect(formatQuantity(2.5)).toBe('2.50');
    expect(formatPercent(12.6)).toBe('13%');
  });

  // Rates are single-precision values: 0.575 is held as 0.57499998...
  it.each([
    [172, '$172.00'],
    [0.7, '$0.70'],
    [Math.fround(0.575), '$0.575'],
    [Math.fround(0.725), '$0.725'],
    [Math.fround(0.655), '$0.655'],
    [1234.5, '$1,234.50'],
    [1234.5678, '$1,234.568'],
    [-0.555, '-$0.555'],
    ['x', '$0.00'],
  ])('formatRate(%s) is %s', (value, text) => expect(formatRate(value)).toBe(text));

  it.each([
    [0, 'slip', '0 slips'],
    [1, 'slip', '1 slip'],
    [12000, 'slip', '12,000 slips'],
    [1234567, 'slip', '1,234,567 slips'],
    ['x', 'slip', '0 slips'],
  ])('countOf(%s, %s) is %s', (value, singular, text) => expect(countOf(value, singular)).toBe(text));

  it('writes counts with thousands separators', () => {
    expect(formatCount(999)).toBe('999');
    expect(formatCount(20000)).toBe('20,000');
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
    [6, AllStepsDone, 'passed'],
  ])('step %i with step %i active is %s', (step, active, state) => expect(stepState(step, active)).toBe(state));
});
