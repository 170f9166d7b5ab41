// The records every part of the program passes around, with their JSON field tables. The JSON form
// is both the stored form and the form exchanged with the interface.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/enums.hpp"
#include "common/json_codec.hpp"
#include "common/json_reader.hpp"
#include "common/list.hpp"
#include "common/time_point.hpp"

namespace quorvel {

// Position of a bill in the stored list of bills.
using BillId = std::uint32_t;

// A year-month-day; a zero member is unknown and left out of the JSON form.
struct CalendarDate {
  std::int32_t Year = 0;
  std::int32_t Month = 0;
  std::int32_t Day = 0;
  // Compares the members as they stand, so zero matches only zero: 2024-5 with an unknown day
  // differs from 2024-5-1.
  bool operator==(const CalendarDate&) const = default;
};

void writeJson(JsonWriter& w, const CalendarDate& date);
void readJson(const Json& j, CalendarDate& date, const JsonPath& where);

// CalendarDate has its own writeJson and readJson, so its keys are spelled out there as well as
// here. A renamed or added key must be changed in all three places.
template <>
struct JsonReadFields<CalendarDate> {
  static constexpr std::string_view name = "CalendarDate";
  static constexpr auto fields = std::tuple{Field{"year", &CalendarDate::Year}, Field{"month", &CalendarDate::Month},
                                            Field{"day", &CalendarDate::Day}};
};

// Members that bear the name of their type are declared with the qualified type name, here and in
// the records below. Unqualified, the name would mean the type at first and the member afterwards
// within the same class, which C++ does not allow.
struct BillSummary {
  quorvel::VoucherType VoucherType;
  BillStatus Status;
  // The kind of representation (CJA-20, CJA-30); empty until chosen. Written only when chosen.
  quorvel::RepresentationKind RepresentationKind;
  // "yes" when the services of a CJA-21 bill were authorised in advance; empty (no) until the user
  // says so. Written only when it holds "yes".
  std::string PriorAuthorisation;
  bool operator==(const BillSummary&) const = default;
};

// One entry of a bill, held in one of the bill's three slip lists. The amount is not a member:
// slipAmount works it out from Units and Rate on demand, so a change to either needs no second
// update.
struct Slip {
  TimePoint Date;
  SlipType Type;
  SlipStatus Status;
  SourceCategory Category;
  quorvel::CJACode CJACode;
  // As a float, a value such as 0.1 is held as the nearest binary fraction, and so are the
  // products made from it. Equality of slips compares these held values exactly, without a
  // tolerance.
  float Units = 0;
  float Rate = 0;
  std::string Description;
  List<std::string> ValidationErrors;
  // Why eVoucher refused this slip when the last upload into the bill's voucher tried to enter it
  // (the site's own words); empty when it did not, or once a later upload has entered it. Written
  // only when it holds a reason.
  std::string Refusal;
  // Takes in ValidationErrors and Refusal as well, so two slips for the same work differ once an
  // upload has refused one of them.
  bool operator==(const Slip&) const = default;
};

// Units times rate, in single precision as the two are held.
inline float slipAmount(const Slip& slip) { return slip.Units * slip.Rate; }

// Most members are text, with the empty string for no value. The optional members have a separate
// state for absent.
struct Appointment {
  std::string Id;
  std::string AppealCaseNumber;
  std::string AppointmentID;
  // A separate member from the text in AppointmentID; the record itself does nothing to keep the
  // two in step. An absent value and a held 0 compare unequal.
  std::optional<double> AppointmentIDValue;
  std::string AttorneyName;
  std::string CaseNumber;
  std::string CaseTitle;
  quorvel::CourtType CourtType;
  std::string CivilCaseNumber;
  std::string CriminalCaseNumber;
  // A number here but text in Voucher, so the two need a conversion before they can be compared.
  std::optional<double> DefendantNumber;
  std::string DivisionalCode;
  std::string MagistrateCaseNumber;
  std::string MagistrateJudge;
  // There are two ways to hold no date: an absent optional, and a present CalendarDate whose
  // members are all zero. They compare unequal, so test for both where only a usable date will do.
  std::optional<CalendarDate> OrderDate;
  std::string OrderType;
  std::string OtherCaseNumber;
  std::string PersonRepresented;
  std::string PresidingJudge;
  std::string RepresentationID;
  std::optional<double> RepresentationIDValue;
  std::string RepresentationType;
  bool operator==(const Appointment&) const = default;
};

// Amounts are optional doubles, whereas slipAmount gives a float, so a total of slips and a
// claimed amount can differ in the last digits even when they stand for the same sum. Dates are
// calendar dates without a time, unlike the TimePoint of a slip.
struct Voucher {
  std::string Id;
  std::optional<double> AdjustedAmount;
  std::optional<double> ApprovedAmount;
  std::string CaseNumber;
  std::optional<double> ClaimedAmount;
  std::string ClaimStatus;
  std::optional<CalendarDate> DateEntered;
  std::string Deactivated;
  std::string Decision;
  std::string DefendantName;
  std::string DefendantNumber;
  std::string DocumentID;
  std::string DocumentLink;
  std::string DocumentNumber;
  std::string DocumentTypeID;
  std::optional<CalendarDate> OrderDate;
  std::string OwnerID;
  std::string PayeeName;
  std::string PaymentNumber;
  std::string PaymentStatus;
  std::string Returned;
  // The end is declared before the start, which matters to code that fills a Voucher by position:
  // swapped dates would compile, as both have the same type.
  std::optional<CalendarDate> ServiceEnd;
  std::optional<CalendarDate> ServiceStart;
  std::string SpecialtyName;
  std::string Status;
  std::string StatusDesc;
  std::string StatusIcon;
  bool operator==(const Voucher&) const = default;
};

// Has the same members as Profile but is a type of its own, so one cannot be passed for the other
// by mistake.
struct Account {
  std::string Id;
  std::string Name;
  std::string Href;
  bool operator==(const Account&) const = default;
};

struct Profile {
  std::string Id;
  std::string Name;
  std::string Href;
  bool operator==(const Profile&) const = default;
};

// Everything known about one bill, stored as one element of the bills file. It holds no BillId of
// its own: the id is the position in the list, so removing an earlier bill changes the id of those
// after it.
struct Bill {
  TimePoint Created;
  BillSummary Summary;
  quorvel::Appointment Appointment;
  quorvel::Account Account;
  quorvel::Voucher Voucher;
  std::string Period;
  // A further slip list would need a place in newBill, in the field table of Bill and in the slip
  // count of billsSettingsJson, which adds up these three by name.
  List<Slip> ServiceSlips;
  List<Slip> ExpenseSlips;
  List<Slip> SkippedSlips;
  bool operator==(const Bill&) const = default;
};

struct Court {
  std::string Id;
  std::string Name;
  std::string Url;
  bool operator==(const Court&) const = default;
  // True only when all three texts are empty; a court with just a name counts as filled in. The
  // two courts of default user settings answer true.
  bool empty() const { return Id.empty() && Name.empty() && Url.empty(); }
};

struct RatePeriod {
  std::string Unit;
  TimePoint Start;
  TimePoint End;
  float Rate = 0;
  // Written out because the bounds are compared with TimePoint::identical, where a defaulted
  // comparison would use the == of TimePoint, as Slip and Bill do. The rates must match exactly.
  bool operator==(const RatePeriod& other) const {
    return Unit == other.Unit && Start.identical(other.Start) && End.identical(other.End) && Rate == other.Rate;
  }
};

using RatePeriods = List<RatePeriod>;

struct AuditResult {
  AuditLevel Level;
  std::string Message;
  quorvel::FixMethod FixMethod;
  bool operator==(const AuditResult&) const = default;
};

using AuditResults = List<AuditResult>;

// The remembered CJA code of each source category.
using Mappings = std::map<SourceCategory, CJACode>;

// Display text of each CJA code.
using CJACodes = std::map<CJACode, std::string>;

// ---------------------------------------------------------------------------------------------
// Field tables

template <>
struct JsonRecord<BillSummary> {
  // The tables below pair a JSON key with a pointer to the member it fills. The key is independent
  // of the member's name: renaming the member leaves stored files readable, while a different key
  // would no longer match the values already saved.
  static constexpr std::string_view name = "BillSummary";
  // The third argument, true, marks a field that is written only when it holds something. A
  // summary with neither choice made therefore has just the keys VoucherType and Status.
  static constexpr auto fields =
      std::tuple{Field{"VoucherType", &BillSummary::VoucherType}, Field{"Status", &BillSummary::Status},
                 Field{"RepresentationKind", &BillSummary::RepresentationKind, true},
                 Field{"PriorAuthorisation", &BillSummary::PriorAuthorisation, true}};
};

// Refusal alone is marked as written only when filled; an empty Description or an empty list of
// errors carries no such mark.
template <>
struct JsonRecord<Slip> {
  static constexpr std::string_view name = "Slip";
  static constexpr auto fields = std::tuple{
      Field{"Date", &Slip::Date},         Field{"Type", &Slip::Type},   Field{"Status", &Slip::Status},
      Field{"Category", &Slip::Category}, Field{"CJACode", &Slip::CJACode}, Field{"Units", &Slip::Units},
      Field{"Rate", &Slip::Rate},         Field{"Description", &Slip::Description},
      Field{"ValidationErrors", &Slip::ValidationErrors}, Field{"Refusal", &Slip::Refusal, true}};
};

// A member added to the struct but not to this table still compiles. It would be lost when a bill
// is saved and read back, and the defaulted operator== would then report the two bills as
// different.
template <>
struct JsonRecord<Appointment> {
  static constexpr std::string_view name = "Appointment";
  static constexpr auto fields = std::tuple{
      Field{"Id", &Appointment::Id},
      Field{"AppealCaseNumber", &Appointment::AppealCaseNumber},
      Field{"AppointmentID", &Appointment::AppointmentID},
      Field{"AppointmentIDValue", &Appointment::AppointmentIDValue},
      Field{"AttorneyName", &Appointment::AttorneyName},
      Field{"CaseNumber", &Appointment::CaseNumber},
      Field{"CaseTitle", &Appointment::CaseTitle},
      Field{"CourtType", &Appointment::CourtType},
      Field{"CivilCaseNumber", &Appointment::CivilCaseNumber},
      Field{"CriminalCaseNumber", &Appointment::CriminalCaseNumber},
      Field{"DefendantNumber", &Appointment::DefendantNumber},
      Field{"DivisionalCode", &Appointment::DivisionalCode},
      Field{"MagistrateCaseNumber", &Appointment::MagistrateCaseNumber},
      Field{"MagistrateJudge", &Appointment::MagistrateJudge},
      Field{"OrderDate", &Appointment::OrderDate},
      Field{"OrderType", &Appointment::OrderType},
      Field{"OtherCaseNumber", &Appointment::OtherCaseNumber},
      Field{"PersonRepresented", &Appointment::PersonRepresented},
      Field{"PresidingJudge", &Appointment::PresidingJudge},
      Field{"RepresentationID", &Appointment::RepresentationID},
      Field{"RepresentationIDValue", &Appointment::RepresentationIDValue},
      Field{"RepresentationType", &Appointment::RepresentationType}};
};

// Lists all 27 members in their order of declaration, which makes a missing one easy to find by
// comparing the two lists. No field is marked as optional in the written form.
template <>
struct JsonRecord<Voucher> {
  static constexpr std::string_view name = "Voucher";
  static constexpr auto fields = std::tuple{Field{"Id", &Voucher::Id},
                                            Field{"AdjustedAmount", &Voucher::AdjustedAmount},
                                            Field{"ApprovedAmount", &Voucher::ApprovedAmount},
                                            Field{"CaseNumber", &Voucher::CaseNumber},
                                            Field{"ClaimedAmount", &Voucher::ClaimedAmount},
                                            Field{"ClaimStatus", &Voucher::ClaimStatus},
                                            Field{"DateEntered", &Voucher::DateEntered},
                                            Field{"Deactivated", &Voucher::Deactivated},
                                            Field{"Decision", &Voucher::Decision},
                                            Field{"DefendantName", &Voucher::DefendantName},
                                            Field{"DefendantNumber", &Voucher::DefendantNumber},
                                            Field{"DocumentID", &Voucher::DocumentID},
                                            Field{"DocumentLink", &Voucher::DocumentLink},
                                            Field{"DocumentNumber", &Voucher::DocumentNumber},
                                            Field{"DocumentTypeID", &Voucher::DocumentTypeID},
                                            Field{"OrderDate", &Voucher::OrderDate},
                                            Field{"OwnerID", &Voucher::OwnerID},
                                            Field{"PayeeName", &Voucher::PayeeName},
                                            Field{"PaymentNumber", &Voucher::PaymentNumber},
                                            Field{"PaymentStatus", &Voucher::PaymentStatus},
                                            Field{"Returned", &Voucher::Returned},
                                            Field{"ServiceEnd", &Voucher::ServiceEnd},
                                            Field{"ServiceStart", &Voucher::ServiceStart},
                                            Field{"SpecialtyName", &Voucher::SpecialtyName},
                                            Field{"Status", &Voucher::Status},
                                            Field{"StatusDesc", &Voucher::StatusDesc},
                                            Field{"StatusIcon", &Voucher::StatusIcon}};
};

template <>
struct JsonRecord<Account> {
  static constexpr std::string_view name = "Account";
  static constexpr auto fields =
      std::tuple{Field{"Id", &Account::Id}, Field{"Name", &Account::Name}, Field{"Href", &Account::Href}};
};

// The keys are the same as those of Account, so the JSON text by itself does not tell which of the
// two records it came from.
template <>
struct JsonRecord<Profile> {
  static constexpr std::string_view name = "Profile";
  static constexpr auto fields =
      std::tuple{Field{"Id", &Profile::Id}, Field{"Name", &Profile::Name}, Field{"Href", &Profile::Href}};
};

// The nested records and the slips are written through their own tables, so a change to the table
// of Slip, for example, changes the stored form of each bill that has slips.
template <>
struct JsonRecord<Bill> {
  static constexpr std::string_view name = "Bill";
  static constexpr auto fields = std::tuple{
      Field{"Created", &Bill::Created},           Field{"Summary", &Bill::Summary},
      Field{"Appointment", &Bill::Appointment},   Field{"Account", &Bill::Account},
      Field{"Voucher", &Bill::Voucher},           Field{"Period", &Bill::Period},
      Field{"ServiceSlips", &Bill::ServiceSlips}, Field{"ExpenseSlips", &Bill::ExpenseSlips},
      Field{"SkippedSlips", &Bill::SkippedSlips}};
};

// The keys are in lower case here, and start in lower case in the two tables that follow, whereas
// those of a bill and its parts start with a capital. Both spellings belong to the stored and
// exchanged form, so making them uniform would change it.
template <>
struct JsonRecord<Court> {
  static constexpr std::string_view name = "Court";
  static constexpr auto fields =
      std::tuple{Field{"id", &Court::Id}, Field{"name", &Court::Name}, Field{"url", &Court::Url}};
};

template <>
struct JsonRecord<RatePeriod> {
  static constexpr std::string_view name = "RatePeriod";
  static constexpr auto fields = std::tuple{Field{"unit", &RatePeriod::Unit}, Field{"start", &RatePeriod::Start},
                                            Field{"end", &RatePeriod::End}, Field{"rate", &RatePeriod::Rate}};
};

template <>
struct JsonRecord<AuditResult> {
  static constexpr std::string_view name = "AuditResult";
  static constexpr auto fields = std::tuple{Field{"level", &AuditResult::Level},
                                            Field{"message", &AuditResult::Message},
                                            Field{"fixMethod", &AuditResult::FixMethod}};
};

// A new bill of the given voucher type, created now: in progress, a district-court appointment,
// three empty slip lists.
Bill newBill(const VoucherType& voucherType);

}  // namespace quorvel
