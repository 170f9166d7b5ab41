// Values shared with the program's records: the interface compares and sends these exact strings.
export const VoucherTypes = { CJA20: 'CJA-20', CJA21: 'CJA-21', CJA30: 'CJA-30', CJA31: 'CJA-31' } as const;
export const BillStatuses = { InProgress: 'IN-PROGRESS', Uploaded: 'UPLOADED' } as const;
export const ImportSources = {
  BillingsPro: 'billings-pro',
  Clio: 'clio',
  SageTimeslips: 'sage-timeslips',
  TimeSolv: 'timesolv',
  Excel: 'excel',
} as const;
export const AuditLevels = { Error: 'ERROR', Warning: 'WARNING', Info: 'INFO' } as const;
// How a finding of the health check is put right: the slip edited, its numbers rounded at once,
// the skipped slips looked at, or nothing of a slip (the bill as a whole).
export const FixMethods = { Network: 'NETWORK', Slip: 'SLIP', Round: 'ROUND', Skipped: 'SKIPPED', None: 'NONE' } as const;
// The kinds of representation a CJA-20 or CJA-30 bill can be for, as the program stores them.
export const RepresentationKinds = [
  { value: 'felony', label: 'Felony (or non-capital habeas)' },
  { value: 'misdemeanor', label: 'Misdemeanor' },
  { value: 'appeal', label: 'Appeal' },
  { value: 'parole', label: 'Parole proceeding (18 U.S.C. \u00a7 4106A)' },
  { value: 'parole-appeal', label: 'Appeal of a parole proceeding' },
  { value: 'other', label: 'Other representation' },
] as const;
export const SlipTypes = { Service: 'Service', Expense: 'Expense', Skipped: 'Skipped' } as const;

// Names of the events that the secure browser's work reaches the interface by.
export const SecureBrowserEvents = {
  SecureBrowserLoginCompleted: 'login',
  SecureBrowserProfilesReceived: 'profiles',
  SecureBrowserAppointmentsReceived: 'appointments',
  SecureBrowserVouchersReceived: 'vouchers',
  SecureBrowserReadyReceived: 'ready',
  SecureBrowserClosedReceived: 'closed',
  SecureBrowserServiceAddedReceived: 'serviceAdded',
  SecureBrowserServiceFailedReceived: 'serviceFailed',
  SecureBrowserServiceSkippedReceived: 'serviceSkipped',
  SecureBrowserExpenseAddedReceived: 'expenseAdded',
  SecureBrowserExpenseFailedReceived: 'expenseFailed',
  SecureBrowserExpenseSkippedReceived: 'expenseSkipped',
  SecureBrowserPeriodSetReceived: 'periodSet',
  SecureBrowserSavingReceived: 'saving',
  SecureBrowserVoucherSavedReceived: 'voucherSaved',
  SecureBrowserServicesReceived: 'services',
  SecureBrowserExpensesReceived: 'expenses',
} as const;

// The pending action of a confirmation: what it applies to and what it does.
export const SubjectTypes = {
  Bill: 'SUBJECT_TYPE_BILL',
  AllSlips: 'SUBJECT_TYPE_ALLSLIPS',
  ServiceSlip: 'SUBJECT_TYPE_SERVICESLIP',
  ServiceSlips: 'SUBJECT_TYPE_SERVICESLIPS',
  ExpenseSlip: 'SUBJECT_TYPE_EXPENSELIP',
  ExpenseSlips: 'SUBJECT_TYPE_EXPENSELIPS',
  SkippedSlip: 'SUBJECT_TYPE_SKIPPEDSLIP',
  SkippedSlips: 'SUBJECT_TYPE_SKIPPEDSLIPS',
} as const;
export const SubjectOperations = {
  Assign: 'SUBJECT_OPERATION_ASSIGN',
  Delete: 'SUBJECT_OPERATION_DELETE',
  Edit: 'SUBJECT_OPERATION_EDIT',
  Move: 'SUBJECT_OPERATION_MOVE',
} as const;

export interface PendingAction {
  type: (typeof SubjectTypes)[keyof typeof SubjectTypes];
  operation: (typeof SubjectOperations)[keyof typeof SubjectOperations];
  billId: number;
  slipId?: number;
  slipIds?: number[];
  serviceSlipIds?: number[];
  expenseSlipIds?: number[];
}

// The CJA code of mileage: its slips are entered as miles, not as an amount.
export const TravelMilesCode = 'ExpensesTravelMiles';
