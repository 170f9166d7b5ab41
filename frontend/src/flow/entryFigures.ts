// A slip's figures as the voucher entry types them: hours and miles in tenths, the rates of CJA 21
// and CJA 31 services in tenths, other expenses as an amount in cents. Every total the pages show
// is made of these, so that it is the total the voucher will hold.
import { TravelMilesCode, VoucherTypes } from '../constants';

export type EntryList = 'service' | 'expense';

export interface EntrySlip {
  CJACode?: string;
  Units?: number;
  Rate?: number;
}

function number(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
}

// Halves rounded up (away from zero): 2.25 is 2.3 and 0.005 is 0.01. The program holds slips'
// numbers in single precision, so a value a few parts in a million below a half (3 × 0.655 held as
// 1.9649999) counts as the half, as the program itself counts it; the allowance never passes an
// eighth of a unit, so that a large whole amount ($8,200.00) stays as it is.
export function roundHalfUp(value: number, decimals: number): number {
  if (!Number.isFinite(value)) return 0;
  const scale = 10 ** decimals;
  const scaled = value * scale;
  const noise = Math.min(Math.abs(scaled) * 2 ** -20, 0.125) + 1e-9;
  const magnitude = Math.floor(Math.abs(scaled) + 0.5 + noise);
  return magnitude === 0 ? 0 : (Math.sign(scaled) * magnitude) / scale;
}

const ratesTyped = (voucherType: string | undefined) => voucherType === VoucherTypes.CJA21 || voucherType === VoucherTypes.CJA31;

export function isMileage(slip: EntrySlip): boolean {
  return slip.CJACode === TravelMilesCode;
}

// Hours of a service or miles of a mileage expense as entered; other expenses have no such figure.
export function enteredQuantity(slip: EntrySlip): number {
  return roundHalfUp(number(slip.Units), 1);
}

// What one slip will add to the voucher, in cents.
export function enteredAmount(slip: EntrySlip, list: EntryList, voucherType?: string): number {
  const units = number(slip.Units);
  const rate = number(slip.Rate);
  if (list === 'service') {
    return roundHalfUp(roundHalfUp(units, 1) * (ratesTyped(voucherType) ? roundHalfUp(rate, 1) : rate), 2);
  }
  if (isMileage(slip)) return roundHalfUp(roundHalfUp(units, 1) * rate, 2);
  return roundHalfUp(units * rate, 2);
}

// The sum of a list as entered, added in whole cents so that many slips add up exactly.
export function enteredTotal(slips: readonly EntrySlip[], list: EntryList, voucherType?: string): number {
  const cents = slips.reduce((sum, slip) => sum + Math.round(enteredAmount(slip, list, voucherType) * 100), 0);
  return cents / 100;
}
