// Profiles, appointments and vouchers as the choosing pages list them.
import { formatMoney, voucherTypeText } from '../display';
import { VoucherTypes } from '../constants';
import type { CalendarDate, ProfileRecord, VoucherRecord } from './records';

export interface ProfileEntry {
  id: string;
  name: string;
  href: string;
}

export interface VoucherEntry {
  name: string;
  dateEntered: string;
  documentLink: string;
  createsNew: boolean;
  // What tells one voucher from another of the same payee: the site's document number, its
  // status, the dates of service and what is already claimed on it (empty for the new voucher).
  documentNumber: string;
  status: string;
  servicePeriod: string;
  claimed: string;
  // The name of the entry's button, told apart from every other entry's.
  label: string;
}

const namedCharacters: Record<string, string> = {
  amp: '&',
  lt: '<',
  gt: '>',
  quot: '"',
  apos: "'",
  nbsp: '\u00a0',
};

// The eVoucher site hands some names over HTML-escaped ("Smith &amp; Jones"). Decodes the
// character references once, as text: nothing of the name is ever read as markup.
export function decodeHtmlText(text: string): string {
  return text.replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);/gi, (whole, body: string) => {
    if (body[0] === '#') {
      const code = body[1] === 'x' || body[1] === 'X' ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
      return code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff) ? String.fromCodePoint(code) : whole;
    }
    const named = namedCharacters[body.toLowerCase()];
    return named ?? whole;
  });
}

export function profileEntries(profiles: ProfileRecord[]): ProfileEntry[] {
  return profiles.map((profile) => ({
    id: profile.Id ?? '',
    name: decodeHtmlText(profile.Name ?? ''),
    href: profile.Href ?? '',
  }));
}

// Month/day/year without leading zeros; empty unless all three parts are whole numbers.
export function dateEnteredText(date: CalendarDate | null | undefined): string {
  if (!date) return '';
  const { year, month, day } = date;
  if (![year, month, day].every((part) => Number.isInteger(part))) return '';
  return `${month}/${day}/${year}`;
}

// A voucher's detail page: /pages/vouchering/cjaNNdetail.aspx?...DocumentID=<id>, where the id
// runs to the next & or $ (the site's control-name separator) or the end.
const detailAddress = /\/pages\/vouchering\/cja[0-9]{2}detail\.aspx\?.*?DocumentID=([^&$]+)/i;

export function voucherDocumentId(address: unknown): string | null {
  if (typeof address !== 'string') return null;
  const match = detailAddress.exec(address);
  return match ? match[1] : null;
}

export function isVoucherDetailAddress(address: unknown): address is string {
  return voucherDocumentId(address) !== null;
}

export function sameVoucher(a: unknown, b: unknown): boolean {
  const first = voucherDocumentId(a);
  const second = voucherDocumentId(b);
  return first !== null && second !== null && first.toLowerCase() === second.toLowerCase();
}

const OpenForEntry = 'VOUCHER-ENTRY';

// The most characters of one of the site's texts that a choice shows.
export const siteTextLength = 80;

// One of the site's texts as the choice shows it: text only (anything else is empty), character
// references decoded, on one line, and cut to siteTextLength characters ending in "…".
export function siteText(value: unknown): string {
  if (typeof value !== 'string') return '';
  const line = decodeHtmlText(value.length > 4 * siteTextLength ? value.slice(0, 4 * siteTextLength) : value)
    .replace(/[\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069\s]+/g, ' ')
    .trim();
  const characters = Array.from(line);
  return characters.length <= siteTextLength ? line : `${characters.slice(0, siteTextLength - 1).join('').trimEnd()}\u2026`;
}

// The dates of service as the site lists them: "Services 2/12/2024 to 3/1/2024", one end alone,
// or "No dates of service yet".
export function servicePeriodText(start: CalendarDate | null | undefined, end: CalendarDate | null | undefined): string {
  const from = dateEnteredText(start);
  const to = dateEnteredText(end);
  if (from && to) return `Services ${from} to ${to}`;
  if (from) return `Services from ${from}`;
  if (to) return `Services until ${to}`;
  return 'No dates of service yet';
}

// What the site says is already claimed on the voucher, the sum of the lines on it.
export function claimedText(amount: unknown): string {
  if (typeof amount !== 'number' || !Number.isFinite(amount)) return '';
  return amount === 0 ? 'Nothing claimed yet' : `${formatMoney(amount)} claimed so far`;
}

// Labels made distinct: a label already given gets the first number that makes it new, " (2)".
export function distinctLabels(labels: string[]): string[] {
  const given = new Set<string>();
  return labels.map((label) => {
    let distinct = label;
    for (let n = 2; given.has(distinct); n++) distinct = `${label} (${n})`;
    given.add(distinct);
    return distinct;
  });
}

function voucherEntry(voucher: VoucherRecord): VoucherEntry {
  const payee = siteText(voucher.PayeeName);
  const specialty = siteText(voucher.SpecialtyName);
  const name = specialty ? `${payee}, ${specialty}` : payee;
  const documentNumber = siteText(voucher.DocumentNumber);
  const dateEntered = dateEnteredText(voucher.DateEntered);
  const told = documentNumber ? `document ${documentNumber}` : dateEntered ? `entered ${dateEntered}` : '';
  return {
    name,
    dateEntered,
    documentLink: voucher.DocumentLink ?? '',
    createsNew: false,
    documentNumber,
    status: siteText(voucher.StatusDesc) || siteText(voucher.Status),
    servicePeriod: servicePeriodText(voucher.ServiceStart, voucher.ServiceEnd),
    claimed: claimedText(voucher.ClaimedAmount),
    label: `Select ${[name || 'voucher', told].filter(Boolean).join(', ')}`,
  };
}

export interface VoucherChoice {
  entries: VoucherEntry[];
  // The bill names a voucher that eVoucher no longer lists as open for entry.
  missing: boolean;
}

// The vouchers a bill may be entered into: those of its type still open for entry (only the
// bill's own when it has one), and for CJA 20 and CJA 30 bills a last entry that creates one.
export function voucherChoice(
  vouchers: VoucherRecord[],
  billVoucherType: string,
  billVoucher: { Id?: string; DocumentLink?: string } | null | undefined,
): VoucherChoice {
  const hasVoucher = typeof billVoucher?.Id === 'string' && billVoucher.Id !== '';
  const open = vouchers.filter((v) => v.DocumentTypeID === billVoucherType && v.Status === OpenForEntry);
  const own = open.filter((v) => sameVoucher(v.DocumentLink, billVoucher?.DocumentLink));
  const found = own.length > 0;
  const entries = (hasVoucher ? own : open).map(voucherEntry);
  if (billVoucherType === VoucherTypes.CJA20 || billVoucherType === VoucherTypes.CJA30) {
    const name = `Create a new ${voucherTypeText(billVoucherType)}`;
    entries.push({
      name,
      dateEntered: '',
      documentLink: '',
      createsNew: true,
      documentNumber: '',
      status: '',
      servicePeriod: '',
      claimed: '',
      label: `Select ${name}`,
    });
  }
  const labels = distinctLabels(entries.map((entry) => entry.label));
  return { entries: entries.map((entry, i) => ({ ...entry, label: labels[i] })), missing: hasVoucher && !found };
}
