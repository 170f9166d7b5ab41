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

// One formatter for every date: making one per call costs more than the formatting, which shows on
// a bill of thousands of slips.
const mediumDate = new Intl.DateTimeFormat(undefined, { year: 'numeric', month: 'short', day: 'numeric' });

// The locale's medium date in the local time zone (Jan 31, 2024 in English); empty for a value
// that is not a date.
export function formatDate(value: unknown): string {
  if (typeof value !== 'string' && typeof value !== 'number' && !(value instanceof Date)) return '';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return '';
  return mediumDate.format(date);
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

// A decimal text with US thousands separators in its whole part: 1590.00 is 1,590.00.
function grouped(text: string): string {
  const negative = text.startsWith('-');
  const [whole, fraction] = (negative ? text.slice(1) : text).split('.');
  const withCommas = whole.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return `${negative ? '-' : ''}${withCommas}${fraction === undefined ? '' : `.${fraction}`}`;
}

function dollars(text: string): string {
  return text.startsWith('-') ? `-$${text.slice(1)}` : `$${text}`;
}

// A number for a field the user edits: at most three decimals, without trailing zeros (a rate held
// as 0.57499998 reads 0.575); empty text for a value that is no number.
export function editableNumber(value: unknown): string {
  const n = typeof value === 'number' ? value : Number.NaN;
  return Number.isFinite(n) ? String(Number(n.toFixed(3))) : '';
}

// An amount in US form without the dollar sign (for a field that shows the sign beside it).
export function formatAmount(value: unknown): string {
  return grouped(twoDecimals(number(value)));
}

// An amount in US form: $1,590.00, -$12.50.
export function formatMoney(value: unknown): string {
  return dollars(formatAmount(value));
}

// A rate with the decimals it has, two at least and three at most: $172.00, $0.70, $0.575.
export function formatRate(value: unknown): string {
  const n = number(value);
  const thousandths = Math.round((Math.abs(n) + Number.EPSILON) * 1000);
  if (thousandths % 10 === 0) return formatMoney(n);
  const text = (thousandths / 1000).toFixed(3);
  return dollars(grouped(n < 0 ? `-${text}` : text));
}

export function formatPercent(value: unknown): string {
  return `${number(value).toFixed(0)}%`;
}

// A count with US thousands separators: 12,000.
export function formatCount(value: unknown): string {
  return grouped(String(Math.trunc(number(value))));
}

// A count and what it counts, singular for one: "1 slip", "12,000 slips".
export function countOf(value: unknown, singular: string, plural = `${singular}s`): string {
  const n = Math.trunc(number(value));
  return `${formatCount(n)} ${n === 1 ? singular : plural}`;
}
