// Requests and responses of the App operations. Their JSON keys are the field names (matched
// without regard to case when read), unless a table below says otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "common/records.hpp"
#include "common/settings.hpp"

namespace quorvel {

using SlipId = std::uint32_t;

// When a call leaves its argument out, `bind` passes the request as it starts, which here means
// bill 0.
struct GetBillRequest {
  // The type is qualified because the member has the same name: unqualified, `BillId` would change
  // its meaning inside the struct, which C++ does not allow.
  quorvel::BillId BillId = 0;
};
struct CreateBillRequest {
  quorvel::VoucherType VoucherType;
};
struct CreateBillResponse {
  quorvel::BillId BillId = 0;
};
struct DeleteBillRequest {
  quorvel::BillId BillId = 0;
};
// The id travels beside the bill as a key of its own, so the bill to change is named apart from
// the new contents.
struct UpdateBillRequest {
  quorvel::BillId BillId = 0;
  quorvel::Bill Bill;
};
// Id, name and link of the account travel together in one request; plain strings cannot tell an
// absent value from an empty one.
struct UpdateBillAccountRequest {
  quorvel::BillId BillId = 0;
  std::string AccountId;
  std::string AccountName;
  std::string AccountHref;
};
struct UpdateBillAppointmentRequest {
  quorvel::BillId BillId = 0;
  std::string AppointmentId;
  std::string CaseNumber;
  std::string CaseTitle;
  quorvel::CourtType CourtType;
  // The appointment's representation type as the eVoucher pages give it; absent from older callers.
  std::string RepresentationType;
};
struct UpdateBillVoucherRequest {
  quorvel::BillId BillId = 0;
  std::string DocumentLink;
  // The voucher's document number as the eVoucher list shows it, when known; absent from older
  // callers and for a voucher not yet created.
  std::string DocumentNumber;
};
struct CompleteBillRequest {
  quorvel::BillId BillId = 0;
};
// The kind of representation of a CJA-20 or CJA-30 bill; the empty text clears it.
struct SetRepresentationKindRequest {
  quorvel::BillId BillId = 0;
  // Needs no qualification, since the member's name differs from its type's.
  RepresentationKind Kind;
};
// Whether the services of a CJA-21 or CJA-31 bill were authorised in advance.
struct SetPriorAuthorisationRequest {
  quorvel::BillId BillId = 0;
  // Starts as false, so a request left at its defaults says that there was no authorisation.
  bool PriorAuthorisation = false;
};
struct GetBillSummaryRequest {
  quorvel::BillId BillId = 0;
};
struct ExportBillStatementRequest {
  quorvel::BillId BillId = 0;
};

// One list for each kind of slip, so a single call can name both services and expenses; the
// requests with a `SlipType` cover one kind per call.
struct DeleteAllSlipsRequest {
  quorvel::BillId BillId = 0;
  List<SlipId> ServiceSlipIds;  // null: absent
  List<SlipId> ExpenseSlipIds;
};
// The slip is named by bill, id and type together; the type starts without an explicit value here,
// so callers should send it.
struct DeleteSlipRequest {
  quorvel::BillId BillId = 0;
  quorvel::SlipId SlipId = 0;
  quorvel::SlipType SlipType;
};
// Same three fields as a deletion. There is no separate field for a destination.
struct MoveSlipRequest {
  quorvel::BillId BillId = 0;
  quorvel::SlipId SlipId = 0;
  quorvel::SlipType SlipType;
};
// Carries the slip's key and its values in one go. The value fields are plain, not optional, so an
// absent number looks like 0 and an absent text like an empty one.
struct UpdateSlipRequest {
  quorvel::BillId BillId = 0;
  quorvel::SlipId SlipId = 0;
  quorvel::SlipType SlipType;
  // Kept as text: decoding this record does not establish that it is a valid date.
  std::string Date;
  // A float holds about seven significant digits: 0.1 is stored as roughly 0.1000000015, so
  // amounts computed from units and rate need rounding before they are compared.
  float Units = 0;
  float Rate = 0;
  std::string Description;
};

struct CJACodeResult {
  CJACode Code;
  std::string DisplayText;
  // Compares both members, so the same code with a different display text counts as different.
  bool operator==(const CJACodeResult&) const = default;
};
// One type and one code index apply to the whole list of slips; giving two slips different codes
// takes two calls.
struct SetCJACodesRequest {
  quorvel::BillId BillId = 0;
  List<SlipId> SlipIds;
  quorvel::SlipType SlipType;
  // An index, not the code itself. Since it starts at 0, an index left out cannot be told from a
  // chosen 0.
  std::uint32_t CJACodeIndex = 0;
  bool AutomaticallyMap = false;
};
struct DeleteMappingResponse {
  MappingsBySlipType Mappings;
};
struct AuditBillRequest {
  quorvel::BillId BillId = 0;
};
// Findings on slips come in three lists, while those on the bill as a whole are a single value.
struct AuditBillResponse {
  List<AuditResults> ServiceResults;
  List<AuditResults> ExpenseResults;
  List<AuditResults> SkippedResults;
  AuditResults BillResults;
};
// Slips rounded to what eVoucher takes, at the user's word.
struct RoundSlipsForEntryRequest {
  quorvel::BillId BillId = 0;
  quorvel::SlipType SlipType;
  // All these ids are read with the one `SlipType` above, so services and expenses need separate
  // calls.
  List<SlipId> SlipIds;
};
// What an upload did with one slip: entered (or found already on the voucher), or refused and why.
struct SlipOutcome {
  // The outcome has no slip type of its own: whether it is a service or an expense follows from
  // the list of `RecordUploadOutcomeRequest` that holds it.
  std::uint32_t Index = 0;
  // Starts as false, so an outcome left at its defaults does not claim that the slip was entered.
  bool Entered = false;
  std::string Refusal;
};
struct RecordUploadOutcomeRequest {
  quorvel::BillId BillId = 0;
  List<SlipOutcome> ServiceSlips;
  List<SlipOutcome> ExpenseSlips;
};
// For example, a file of 10 slips of which 2 are already on the bill, 5 pass as services, 2 pass
// as expenses and 1 fails validation gives Imported 8 (5 + 2 + 1), Skipped 1 and AlreadyOnBill 2.
// Skipped slips are thus part of Imported, not an addition to it.
struct ImportSlipsResponse {
  // Slips added to the bill, of every list: Services + Expenses + Skipped.
  std::uint32_t Imported = 0;
  // Of those, the slips added to each list; skipped slips are those that failed validation.
  std::uint32_t Services = 0;
  std::uint32_t Expenses = 0;
  std::uint32_t Skipped = 0;
  // Slips of the file that the bill already held and that were therefore not added.
  std::uint32_t AlreadyOnBill = 0;
};
struct OpenVoucherRequest {
  quorvel::BillId BillId = 0;
};
// Read `Problem` and `LooksLike` before the counts: when either is set nothing was counted, so a
// `NumSlips` of 0 alone does not mean that the file is empty.
struct SlipFileResponse {
  std::string Filename;
  int NumSlips = 0;
  // The program whose export the file looks like, when that is not the one it was picked for
  // (and then nothing was counted); empty otherwise.
  std::string LooksLike;
  // How many of the counted slips the bill named with the count already holds.
  std::uint32_t AlreadyOnBill = 0;
  // Why the file cannot be imported, in plain words ("This file is not a Clio export: ..."), and
  // the technical reason beneath it for support; empty for a file that can be. Nothing is counted
  // then.
  std::string Problem;
  std::string ProblemDetail;
};

// Makes the key from the member's own name, so `QUORVEL_FIELD(GetBillRequest, BillId)` becomes
// `Field { "BillId", &GetBillRequest::BillId }`. Renaming a member therefore renames its JSON key
// too, and the callers must follow. The macro is undefined again at the end of the header to keep
// it out of the files that include it.
#define QUORVEL_FIELD(Record, Member) Field { #Member, &Record::Member }

// Each specialisation below ties a struct to its JSON keys. C++ does not list a struct's members
// by itself, so a member added above also needs an entry in its table.
template <>
struct JsonRecord<GetBillRequest> {
  static constexpr std::string_view name = "GetBillRequest";
  static constexpr auto fields = std::tuple{QUORVEL_FIELD(GetBillRequest, BillId)};
};
template <>
struct JsonRecord<CreateBillRequest> {
  static constexpr std::string_view name = "CreateBillRequest";
  static constexpr auto fields = std::tuple{QUORVEL_FIELD(CreateBillRequest, VoucherType)};
};
// Responses are described in the same way as requests; the table itself does not say in which
// direction a record travels.
template <>
struct JsonRecord<CreateBillResponse> {
  static constexpr std::string_view name = "CreateBillResponse";
  static constexpr auto fields = std::tuple{QUORVEL_FIELD(CreateBillResponse, BillId)};
};
template <>
struct JsonRecord<DeleteBillRequest> {
  static constexpr std::string_view name = "DeleteBillRequest";
  static constexpr auto fields = std::tuple{QUORVEL_FIELD(DeleteBillRequest, BillId)};
};
template <>
struct JsonRecord<UpdateBillRequest> {
  static constexpr std::string_view name = "UpdateBillRequest";
  // A tuple rather than an array, because the entries point to members of different types and so
  // differ in type themselves.
  static constexpr auto fields =
      std::tuple{QUORVEL_FIELD(UpdateBillRequest, BillId), QUORVEL_FIELD(UpdateBillRequest, Bill)};
};
template <>
struct JsonRecord<UpdateBillAccountRequest> {
  static constexpr std::string_view name = "UpdateBillAccountRequest";
  static constexpr auto fields =
      std::tuple{QUORVEL_FIELD(UpdateBillAccountRequest, BillId), QUORVEL_FIELD(UpdateBillAccountRequest, AccountId),
                 QUORVEL_FIELD(UpdateBillAccountRequest, AccountName),
                 QUORVEL_FIELD(UpdateBillAccountRequest, AccountHref)};
};
template <>
struct JsonRecord<UpdateBillAppointmentRequest> {
  static constexpr std::string_view name = "UpdateBillAppointmentRequest";
  static constexpr auto fields = std::tuple{
      QUORVEL_FIELD(UpdateBillAppointmentRequest, BillId), QUORVEL_FIELD(UpdateBillAppointmentRequest, AppointmentId),
      QUORVEL_FIELD(UpdateBillAppointmentRequest, CaseNumber), QUORVEL_FIELD(UpdateBillAppointmentRequest, CaseTitle),
      QUORVEL_FIELD(UpdateBillAppointmentRequest, CourtType),
      QUORVEL_FIELD(UpdateBillAppointmentRequest, RepresentationType)};
};
// `DocumentNumber` is listed like the others although older callers leave it out; the table has no
// mark for optional keys.
template <>
struct JsonRecord<UpdateBillVoucherRequest> {
  static constexpr std::string_view name = "UpdateBillVoucherRequest";
  static constexpr auto fields =
      std::tuple{QUORVEL_FIELD(UpdateBillVoucherRequest, BillId), QUORVEL_FIELD(UpdateBillVoucherRequest, DocumentLink),
                 QUORVEL_FIELD(UpdateBillVoucherRequest, DocumentNumber)};
};
template <>
struct JsonRecord<CompleteBillRequest> {
  static constexpr std::string_view name = "CompleteBillRequest";
  static constexpr auto fields = std::tuple{QUORVEL_FIELD(CompleteBillRequest, BillId)};
};
template <>
struct JsonRecord<GetBillSummaryRequest> {
  static constexpr std::string_view name = "GetBillSummaryRequest";
  static constexpr auto fields = std::tuple{QUORVEL_FIELD(GetBillSummaryRequest, BillId)};
};
template <>
struct JsonRecord<ExportBillStatementRequest> {
  static constexpr std::string_view name = "ExportBillStatementRequest";
  static constexpr auto fields = std::tuple{QUORVEL_FIELD(ExportBillStatementRequest, BillId)};
};
// Both lists have their own key, so a caller can send one and leave the other out.
template <>
struct JsonRecord<DeleteAllSlipsRequest> {
  static constexpr std::string_view name = "DeleteAllSlipsRequest";
  static constexpr auto fields =
      std::tuple{QUORVEL_FIELD(DeleteAllSlipsRequest, BillId), QUORVEL_FIELD(DeleteAllSlipsRequest, ServiceSlipIds),
                 QUORVEL_FIELD(DeleteAllSlipsRequest, ExpenseSlipIds)};
};
template <>
struct JsonRecord<DeleteSlipRequest> {
  static constexpr std::string_view name = "DeleteSlipRequest";
  static constexpr auto fields = std::tuple{QUORVEL_FIELD(DeleteSlipRequest, BillId),
                                            QUORVEL_FIELD(DeleteSlipRequest, SlipId),
                                            QUORVEL_FIELD(DeleteSlipRequest, SlipType)};
};
template <>
struct JsonRecord<MoveSlipRequest> {
  static constexpr std::string_view name = "MoveSlipRequest";
  static constexpr auto fields = std::tuple{QUORVEL_FIELD(MoveSlipRequest, BillId), QUORVEL_FIELD(MoveSlipRequest, SlipId),
                                            QUORVEL_FIELD(MoveSlipRequest, SlipType)};
};
// Holds all seven members; one missing here would keep its starting value, and an edit to it would
// be lost without a compile error.
template <>
struct JsonRecord<UpdateSlipRequest> {
  static constexpr std::string_view name = "UpdateSlipRequest";
  static constexpr auto fields = std::tuple{
      QUORVEL_FIELD(UpdateSlipRequest, BillId), QUORVEL_FIELD(UpdateSlipRequest, SlipId),
      QUORVEL_FIELD(UpdateSlipRequest, SlipType), QUORVEL_FIELD(UpdateSlipRequest, Date),
      QUORVEL_FIELD(UpdateSlipRequest, Units),  QUORVEL_FIELD(UpdateSlipRequest, Rate),
      QUORVEL_FIELD(UpdateSlipRequest, Description)};
};
template <>
struct JsonRecord<CJACodeResult> {
  static constexpr std::string_view name = "CJACodeResult";
  static constexpr auto fields = std::tuple{QUORVEL_FIELD(CJACodeResult, Code), QUORVEL_FIELD(CJACodeResult, DisplayText)};
};
template <>
struct JsonRecord<SetCJACodesRequest> {
  static constexpr std::string_view name = "SetCJACodesRequest";
  static constexpr auto fields =
      std::tuple{QUORVEL_FIELD(SetCJACodesRequest, BillId), QUORVEL_FIELD(SetCJACodesRequest, SlipIds),
                 QUORVEL_FIELD(SetCJACodesRequest, SlipType), QUORVEL_FIELD(SetCJACodesRequest, CJACodeIndex),
                 QUORVEL_FIELD(SetCJACodesRequest, AutomaticallyMap)};
};
// The key is spelled by hand because the macro would give "Mappings". The case matters when the
// response is written, as whoever reads it may compare keys exactly.
template <>
struct JsonRecord<DeleteMappingResponse> {
  static constexpr std::string_view name = "DeleteMappingResponse";
  static constexpr auto fields = std::tuple{Field{"mappings", &DeleteMappingResponse::Mappings}};
};
template <>
struct JsonRecord<OpenVoucherRequest> {
  static constexpr std::string_view name = "OpenVoucherRequest";
  static constexpr auto fields = std::tuple{QUORVEL_FIELD(OpenVoucherRequest, BillId)};
};
// `Problem` and `ProblemDetail` are sent as separate keys, so the interface can show the plain
// words and keep the technical reason apart.
template <>
struct JsonRecord<SlipFileResponse> {
  static constexpr std::string_view name = "SlipFileResponse";
  static constexpr auto fields =
      std::tuple{QUORVEL_FIELD(SlipFileResponse, Filename), QUORVEL_FIELD(SlipFileResponse, NumSlips),
                 QUORVEL_FIELD(SlipFileResponse, LooksLike), QUORVEL_FIELD(SlipFileResponse, AlreadyOnBill),
                 QUORVEL_FIELD(SlipFileResponse, Problem), QUORVEL_FIELD(SlipFileResponse, ProblemDetail)};
};
template <>
struct JsonRecord<RoundSlipsForEntryRequest> {
  static constexpr std::string_view name = "RoundSlipsForEntryRequest";
  static constexpr auto fields = std::tuple{QUORVEL_FIELD(RoundSlipsForEntryRequest, BillId),
                                            QUORVEL_FIELD(RoundSlipsForEntryRequest, SlipType),
                                            QUORVEL_FIELD(RoundSlipsForEntryRequest, SlipIds)};
};
// Needed in its own right, since `RecordUploadOutcomeRequest` holds lists of these and their
// elements are JSON records too.
template <>
struct JsonRecord<SlipOutcome> {
  static constexpr std::string_view name = "SlipOutcome";
  static constexpr auto fields = std::tuple{QUORVEL_FIELD(SlipOutcome, Index), QUORVEL_FIELD(SlipOutcome, Entered),
                                            QUORVEL_FIELD(SlipOutcome, Refusal)};
};
template <>
struct JsonRecord<RecordUploadOutcomeRequest> {
  static constexpr std::string_view name = "RecordUploadOutcomeRequest";
  static constexpr auto fields = std::tuple{QUORVEL_FIELD(RecordUploadOutcomeRequest, BillId),
                                            QUORVEL_FIELD(RecordUploadOutcomeRequest, ServiceSlips),
                                            QUORVEL_FIELD(RecordUploadOutcomeRequest, ExpenseSlips)};
};
// Carries the total as well as its parts, so a reader need not add them up; code that fills the
// response has to keep them in step.
template <>
struct JsonRecord<ImportSlipsResponse> {
  static constexpr std::string_view name = "ImportSlipsResponse";
  static constexpr auto fields =
      std::tuple{QUORVEL_FIELD(ImportSlipsResponse, Imported), QUORVEL_FIELD(ImportSlipsResponse, Services),
                 QUORVEL_FIELD(ImportSlipsResponse, Expenses), QUORVEL_FIELD(ImportSlipsResponse, Skipped),
                 QUORVEL_FIELD(ImportSlipsResponse, AlreadyOnBill)};
};
// The order of the tables is free and differs from that of the structs, but a specialisation must
// be declared before the first use that would instantiate it.
template <>
struct JsonRecord<SetRepresentationKindRequest> {
  static constexpr std::string_view name = "SetRepresentationKindRequest";
  static constexpr auto fields =
      std::tuple{QUORVEL_FIELD(SetRepresentationKindRequest, BillId), QUORVEL_FIELD(SetRepresentationKindRequest, Kind)};
};
template <>
struct JsonRecord<SetPriorAuthorisationRequest> {
  static constexpr std::string_view name = "SetPriorAuthorisationRequest";
  static constexpr auto fields = std::tuple{QUORVEL_FIELD(SetPriorAuthorisationRequest, BillId),
                                            QUORVEL_FIELD(SetPriorAuthorisationRequest, PriorAuthorisation)};
};
template <>
struct JsonRecord<AuditBillRequest> {
  static constexpr std::string_view name = "AuditBillRequest";
  static constexpr auto fields = std::tuple{QUORVEL_FIELD(AuditBillRequest, BillId)};
};
// These four keys are also written by hand to start with a small letter. Unlike keys made by the
// macro they do not follow a renamed member, so the JSON stays the same after such a change.
template <>
struct JsonRecord<AuditBillResponse> {
  static constexpr std::string_view name = "AuditBillResponse";
  static constexpr auto fields = std::tuple{Field{"serviceResults", &AuditBillResponse::ServiceResults},
                                            Field{"expenseResults", &AuditBillResponse::ExpenseResults},
                                            Field{"skippedResults", &AuditBillResponse::SkippedResults},
                                            Field{"billResults", &AuditBillResponse::BillResults}};
};

#undef QUORVEL_FIELD

}  // namespace quorvel
