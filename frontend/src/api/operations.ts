// One thin function per App operation, named as the operation. Each hands its arguments to the
// bridge and answers the pending result; a failed call rejects with the error text.
//
// `operationParameters` lists every operation with its parameter names in the program's order; a
// test of the program checks it against the program's own registry, so the two cannot drift apart.
import { call } from './bridge';

export type Json = unknown;

export const operationParameters: Record<string, readonly string[]> = {
  GetBills: [],
  GetBill: ['request'],
  CreateBill: ['request'],
  DeleteBill: ['request'],
  UpdateBill: ['request'],
  UpdateBillAccount: ['request'],
  UpdateBillAppointment: ['request'],
  UpdateBillVoucher: ['request'],
  CompleteBill: ['request'],
  SetRepresentationKind: ['request'],
  SetPriorAuthorisation: ['request'],
  GetBillSummary: ['request'],
  ExportBillStatement: ['request'],
  DeleteAllSlips: ['request'],
  DeleteSlip: ['request'],
  MoveSlip: ['request'],
  UpdateSlip: ['request'],
  GetCJACodes: ['slipType'],
  SetCJACodes: ['request'],
  UpdateMappings: ['slipType', 'updates'],
  DeleteMapping: ['slipType', 'sourceCategory'],
  AuditBill: ['request'],
  SelectSlipFile: ['format', 'voucherType', 'billId'],
  CountSlips: ['filename', 'format', 'voucherType', 'billId'],
  ImportSlips: ['billId', 'filename', 'format', 'voucherType', 'importAgain'],
  RoundSlipsForEntry: ['request'],
  DownloadExcelTemplate: ['voucherType'],
  SecureBrowserIsLoggedIn: [],
  SecureBrowserLogin: ['courtType'],
  SecureBrowserGoHome: ['courtType'],
  SecureBrowserSelectProfile: ['href'],
  SecureBrowserSelectAppointment: ['courtType', 'appointmentId'],
  SecureBrowserSelectVoucher: ['courtType', 'voucherType', 'appointmentId', 'documentLink'],
  SecureBrowserShow: [],
  SecureBrowserHide: [],
  SecureBrowserReset: [],
  OpenVoucher: ['request'],
  AddSlips: ['bill'],
  RecordUploadOutcome: ['request'],
  GetApplicationSettings: [],
  SetAppellateCourt: ['court'],
  SetDistrictCourt: ['court'],
  SetEnableDiagnostics: ['enable'],
  AcknowledgeDataNotice: [],
  GetRatesAsOf: [],
  GetCurrentVersion: [],
  GetLatestVersionAbove: ['version'],
  InstallVersion: ['version'],
};

export const GetBills = <T = Json>() => call<T>('GetBills');
export const GetBill = <T = Json>(request: Json) => call<T>('GetBill', request);
export const CreateBill = <T = Json>(request: Json) => call<T>('CreateBill', request);
export const DeleteBill = (request: Json) => call<null>('DeleteBill', request);
export const UpdateBill = (request: Json) => call<null>('UpdateBill', request);
export const UpdateBillAccount = (request: Json) => call<null>('UpdateBillAccount', request);
export const UpdateBillAppointment = (request: Json) => call<null>('UpdateBillAppointment', request);
export const UpdateBillVoucher = (request: Json) => call<null>('UpdateBillVoucher', request);
export const CompleteBill = (request: Json) => call<null>('CompleteBill', request);
export const SetRepresentationKind = (request: Json) => call<null>('SetRepresentationKind', request);
export const SetPriorAuthorisation = (request: Json) => call<null>('SetPriorAuthorisation', request);
// The bill's totals by the categories of its voucher form.
export const GetBillSummary = <T = Json>(request: Json) => call<T>('GetBillSummary', request);
// Saves the bill's itemized statement (an Excel workbook) in the Downloads folder; answers its path.
export const ExportBillStatement = (request: Json) => call<string>('ExportBillStatement', request);
export const DeleteAllSlips = (request: Json) => call<null>('DeleteAllSlips', request);
export const DeleteSlip = (request: Json) => call<null>('DeleteSlip', request);
export const MoveSlip = (request: Json) => call<null>('MoveSlip', request);
export const UpdateSlip = (request: Json) => call<null>('UpdateSlip', request);
export const GetCJACodes = <T = Json>(slipType: string) => call<T>('GetCJACodes', slipType);
export const SetCJACodes = (request: Json) => call<null>('SetCJACodes', request);
export const UpdateMappings = (slipType: string, updates: Json) => call<null>('UpdateMappings', slipType, updates);
export const DeleteMapping = <T = Json>(slipType: string, sourceCategory: string) =>
  call<T>('DeleteMapping', slipType, sourceCategory);
export const AuditBill = <T = Json>(request: Json) => call<T>('AuditBill', request);
// Given the bill, a count also says how many of the file's slips that bill already holds.
export const SelectSlipFile = <T = Json>(format: string, voucherType: string, billId?: number) =>
  billId === undefined ? call<T>('SelectSlipFile', format, voucherType) : call<T>('SelectSlipFile', format, voucherType, billId);
export const CountSlips = <T = Json>(filename: string, format: string, voucherType: string, billId?: number) =>
  billId === undefined
    ? call<T>('CountSlips', filename, format, voucherType)
    : call<T>('CountSlips', filename, format, voucherType, billId);
// Slips the bill already holds are left out unless `importAgain` is set.
export const ImportSlips = <T = Json>(billId: number, filename: string, format: string, voucherType: string, importAgain = false) =>
  call<T>('ImportSlips', billId, filename, format, voucherType, importAgain);
export const RoundSlipsForEntry = (request: Json) => call<null>('RoundSlipsForEntry', request);
// Answers the full path the template was saved under.
export const DownloadExcelTemplate = (voucherType: string) => call<string>('DownloadExcelTemplate', voucherType);
export const SecureBrowserIsLoggedIn = () => call<boolean>('SecureBrowserIsLoggedIn');
export const SecureBrowserLogin = (courtType: string) => call<null>('SecureBrowserLogin', courtType);
export const SecureBrowserGoHome = (courtType: string) => call<null>('SecureBrowserGoHome', courtType);
export const SecureBrowserSelectProfile = (href: string) => call<null>('SecureBrowserSelectProfile', href);
export const SecureBrowserSelectAppointment = (courtType: string, appointmentId: string) =>
  call<null>('SecureBrowserSelectAppointment', courtType, appointmentId);
export const SecureBrowserSelectVoucher = (
  courtType: string,
  voucherType: string,
  appointmentId: string,
  documentLink: string,
) => call<null>('SecureBrowserSelectVoucher', courtType, voucherType, appointmentId, documentLink);
export const SecureBrowserShow = () => call<null>('SecureBrowserShow');
export const SecureBrowserHide = () => call<null>('SecureBrowserHide');
export const SecureBrowserReset = () => call<null>('SecureBrowserReset');
export const OpenVoucher = (request: Json) => call<null>('OpenVoucher', request);
export const AddSlips = (bill: Json) => call<null>('AddSlips', bill);
export const RecordUploadOutcome = (request: Json) => call<null>('RecordUploadOutcome', request);
export const GetApplicationSettings = <T = Json>() => call<T>('GetApplicationSettings');
export const SetAppellateCourt = (court: Json) => call<null>('SetAppellateCourt', court);
export const SetDistrictCourt = (court: Json) => call<null>('SetDistrictCourt', court);
export const SetEnableDiagnostics = (enable: boolean) => call<null>('SetEnableDiagnostics', enable);
export const AcknowledgeDataNotice = () => call<null>('AcknowledgeDataNotice');
export const GetRatesAsOf = () => call<string>('GetRatesAsOf');
export const GetCurrentVersion = () => call<string>('GetCurrentVersion');
export const GetLatestVersionAbove = (version: string) => call<string>('GetLatestVersionAbove', version);
export const InstallVersion = (version: string) => call<null>('InstallVersion', version);
