// The case compensation maximum: the most a voucher may claim for services before it needs a
// waiver (the presiding judge's certification and the chief judge's approval). The figures are
// kept in the maximums file, written from built-in tables by effective date like the rate tables;
// the health check compares a bill's services with the maximum in force.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "common/partial.hpp"
#include "common/records.hpp"

namespace quorvel {

// The figures in force from `Start` to `End` (both days included), in dollars, by kind of
// representation ("felony", ...) or, for service providers, by "without-prior-authorisation" and
// "with-prior-authorisation". A kind without a figure is left out.
struct CaseMaximumPeriod {
  TimePoint Start;
  TimePoint End;
  std::map<std::string, double> Maximums;
  bool operator==(const CaseMaximumPeriod& other) const {
    return Start.identical(other.Start) && End.identical(other.End) && Maximums == other.Maximums;
  }
};

struct CaseMaximumSettings {
  // Counsel's maximums (CJA-20) by kind of representation.
  List<CaseMaximumPeriod> Representation;
  // Service providers' maximums (CJA-21).
  List<CaseMaximumPeriod> ServiceProviders;
  bool operator==(const CaseMaximumSettings&) const = default;
};

template <>
struct JsonRecord<CaseMaximumPeriod> {
  static constexpr std::string_view name = "CaseMaximumPeriod";
  static constexpr auto fields =
      std::tuple{Field{"start", &CaseMaximumPeriod::Start}, Field{"end", &CaseMaximumPeriod::End},
                 Field{"maximums", &CaseMaximumPeriod::Maximums}};
};

template <>
struct JsonRecord<CaseMaximumSettings> {
  static constexpr std::string_view name = "CaseMaximumSettings";
  static constexpr auto fields = std::tuple{Field{"representation", &CaseMaximumSettings::Representation},
                                            Field{"serviceProviders", &CaseMaximumSettings::ServiceProviders}};
};

namespace service_authorisation {
inline constexpr std::string_view Without = "without-prior-authorisation";
inline constexpr std::string_view With = "with-prior-authorisation";
}  // namespace service_authorisation

// The built-in tables, built afresh on each call: every period from local midnight of its first
// day to local 23:59:59 of its last day (the first period also serves any earlier work, the last
// any later work).
CaseMaximumSettings NewDefaultCaseMaximumSettings();

// The maximums file: read as stored, or created from the built-in tables when missing.
Partial<CaseMaximumSettings> CreateOrReadCaseMaximumSettings();
Result<CaseMaximumSettings> ReadCaseMaximumSettings();
Result<void> WriteCaseMaximumSettings(const CaseMaximumSettings& settings);

// What RefreshCaseMaximumSettings found: no file, the current tables, the tables of an earlier
// version (now replaced by the current ones), or tables of no version (kept as they are).
enum class MaximumsRefresh { Missing, Current, Replaced, Kept };

// Run at start, as the rate tables are: a file equal to the tables an earlier version wrote is
// replaced by the current ones; a file equal to none is kept, and that is logged. Tables match when
// their figures and days are the same, whatever time zone they were written in.
Result<MaximumsRefresh> RefreshCaseMaximumSettings();

// The maximum that applies, and what it is for ("a felony", "services without prior
// authorisation"), as the findings name it.
struct CaseMaximum {
  double Amount = 0;
  std::string For;
  bool operator==(const CaseMaximum&) const = default;
};

// The maximum in force on the day of `latestServiceDate` (read in the offset it carries): for
// "CJA-20" the figure of `kind`, for "CJA-21" the service providers' figure with or without prior
// authorisation. Nothing for capital vouchers ("CJA-30", "CJA-31", which have none), for any other
// voucher type, for a CJA-20 bill without a kind (or with a kind the tables do not know), and when
// the period in force gives no figure for the kind.
std::optional<CaseMaximum> applicableMaximum(const CaseMaximumSettings& tables, const RepresentationKind& kind,
                                             const VoucherType& voucherType, const TimePoint& latestServiceDate,
                                             bool priorAuthorisation);

// The kind of representation an eVoucher appointment's representation type plainly names
// ("Felony", "Misdemeanor", "Appeal", "Parole Proceeding", "Non-Capital Habeas", ...), compared
// without regard to case or punctuation; empty when it names none for certain (a capital case,
// which has no maximum, a habeas petition not said to be non-capital, any other text).
RepresentationKind kindOfRepresentationType(std::string_view representationType);

// How a kind of representation is named in a sentence: "a felony", "an appeal"; the text itself
// for a kind that is none of the known ones.
std::string representationKindText(const RepresentationKind& kind);

// The services of a bill in cents, as they will be entered: each service slip's hours (and on
// CJA-21/31 its rate) rounded as eVoucher takes them, its amount to whole cents. Expenses and
// skipped slips do not count.
std::int64_t billServicesCents(const Bill& bill);

// The services of every bill that claims under the same appointment as bill `id`: itself, and the
// other bills of its voucher type with the same eVoucher appointment (its interim vouchers). A
// bill without an appointment counts alone.
struct ServicesTotal {
  std::int64_t Cents = 0;
  std::size_t Bills = 0;
  // The latest date of any service counted; nothing when no service has a date.
  std::optional<TimePoint> LatestServiceDate;
};
ServicesTotal appointmentServicesTotal(const List<Bill>& bills, BillId id);

// The maximum bill `id` is held to and the services held to it (those of its appointment);
// nothing for a capital voucher or any other type without a maximum, a CJA-20 bill without a kind,
// or when no service has a date. `Maximum` is empty when the tables give no figure for the kind on
// the latest day of service.
struct MaximumCheck {
  ServicesTotal Services;
  std::optional<CaseMaximum> Maximum;
};
std::optional<MaximumCheck> checkAgainstMaximum(const List<Bill>& bills, BillId id, const CaseMaximumSettings& tables);

// The health check's findings of the case compensation maximum for bill `id` (level "WARNING" past
// the maximum, "INFO" from 80 % of it or when the tables hold no figure for the kind), fix method
// "NONE"; none for capital vouchers or a CJA-20 bill without a kind. Nothing is blocked by them.
AuditResults compensationFindings(const List<Bill>& bills, BillId id, const CaseMaximumSettings& tables);

}  // namespace quorvel
