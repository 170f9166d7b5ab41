// Profiles, appointments and vouchers as the choosing pages list them.
import { voucherTypeText } from '../display';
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

function voucherEntry(voucher: VoucherRecord): VoucherEntry {
  const payee = voucher.PayeeName ?? '';
  const specialty = voucher.SpecialtyName ?? '';
  return {
    name: specialty ? `${payee}, ${specialty}` : payee,
    dateEntered: dateEnteredText(voucher.DateEntered),
    documentLink: voucher.DocumentLink ?? '',
    createsNew: false,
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
    entries.push({
      name: `Create a new ${voucherTypeText(billVoucherType)}`,
      dateEntered: '',
      documentLink: '',
      createsNew: true,
    });
  }
  return { entries, missing: hasVoucher && !found };
}
