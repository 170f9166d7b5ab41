// How values are written on every page.
const voucherTypeTexts: Record<string, string> = {
  'CJA-20': 'CJA 20',
  'CJA-21': 'CJA 21',
  'CJA-30': 'CJA 30',
  'CJA-31': 'CJA 31',
};
const billStatusTexts: Record<string, string> = { 'IN-PROGRESS': 'In Progress', UPLOADED: 'Uploaded' };

export function voucherTypeText(value: unknown): string {
  return typeof value === 'string' && Object.prototype.hasOwnProperty.call(voucherTypeTexts, value) ? voucherTypeTexts[value] : '';
}

export function billStatusText(value: unknown): string {
  return typeof value === 'string' && Object.prototype.hasOwnProperty.call(billStatusTexts, value) ? billStatusTexts[value] : '';
}

// The locale's medium date in the local time zone (Jan 31, 2024 in English); empty for a value
// that is not a date.
export function formatDate(value: unknown): string {
  if (typeof value !== 'string' && typeof value !== 'number' && !(value instanceof Date)) return '';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return '';
  return date.toLocaleDateString(undefined, { year: 'numeric', month: 'short', day: 'numeric' });
}

const monthNames = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October',
  'November', 'December'];

// A calendar day "YYYY-MM-DD" written out as "January 1, 2025" (the day as given, whatever the time
// zone); empty for other text.
export function formatCalendarDay(value: unknown): string {
  const match = typeof value === 'string' ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(value) : null;
  if (!match) return '';
  const month = Number(match[2]);
  const day = Number(match[3]);
  if (month < 1 || month > 12 || day < 1 || day > 31) return '';
  return `${monthNames[month - 1]} ${day}, ${Number(match[1])}`;
}

function number(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
}

// Two decimals, halves rounded away from zero as people count them (2.675 is 2.68, where the
// binary value alone would give 2.67).
function twoDecimals(n: number): string {
  const rounded = Math.round((Math.abs(n) + Number.EPSILON) * 100) / 100;
  return `${n < 0 && rounded !== 0 ? '-' : ''}${rounded.toFixed(2)}`;
}

export function formatQuantity(value: unknown): string {
  return twoDecimals(number(value));
}

export function formatMoney(value: unknown): string {
  const text = twoDecimals(number(value));
  return text.startsWith('-') ? `-$${text.slice(1)}` : `$${text}`;
}

export function formatPercent(value: unknown): string {
  return `${number(value).toFixed(0)}%`;
}
