// The parts of a bill and of the secure browser's reports that the upload pages read.
import type { BillRecord } from '../pages/billRows';

export interface CalendarDate {
  year?: number;
  month?: number;
  day?: number;
}

export interface AppointmentRecord {
  Id?: string;
  AppointmentID?: string;
  CaseNumber?: string;
  CaseTitle?: string;
  CourtType?: string;
  // The kind of representation as the eVoucher pages name it ("Felony").
  RepresentationType?: string;
}

export interface VoucherRecord {
  Id?: string;
  DocumentLink?: string;
  DocumentTypeID?: string;
  DocumentNumber?: string;
  PayeeName?: string;
  SpecialtyName?: string;
  Status?: string;
  StatusDesc?: string;
  DateEntered?: CalendarDate | null;
  ServiceStart?: CalendarDate | null;
  ServiceEnd?: CalendarDate | null;
  ClaimedAmount?: number | null;
}

export interface ProfileRecord {
  Id?: string;
  Name?: string;
  Href?: string;
}

export interface FlowBill extends Omit<BillRecord, 'Appointment' | 'Account'> {
  Appointment?: AppointmentRecord | null;
  Account?: { Id?: string; Name?: string; Href?: string } | null;
  Voucher?: VoucherRecord | null;
}

// What the bill context bar shows of a bill.
export function billView(bill: FlowBill | null | undefined) {
  return {
    caseName: bill?.Appointment?.CaseTitle ?? '',
    accountName: bill?.Account?.Name ?? '',
    created: bill?.Created,
    period: bill?.Period ?? '',
    voucherType: bill?.Summary?.VoucherType ?? '',
    representationKind: bill?.Summary?.RepresentationKind ?? '',
    priorAuthorisation: bill?.Summary?.PriorAuthorisation === 'yes',
  };
}

export function asList<T>(payload: unknown): T[] {
  return Array.isArray(payload) ? (payload.filter((item) => item && typeof item === 'object') as T[]) : [];
}
