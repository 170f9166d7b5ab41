/*
 * Holds the case compensation maximums by period, keeps them as stored settings and compares an
 * appointment's services with the one in force. `tablesOf` builds settings from the rows at the
 * top, and `RefreshCaseMaximumSettings` uses it to tell a stored table of the program from one the
 * user changed. For a bill, `compensationFindings` calls `checkAgainstMaximum`, which totals the
 * bills of the appointment and hands the latest service date to `applicableMaximum` to choose
 * table, period and figure. Totals are kept in whole cents, and periods are chosen by calendar
 * day, compared as text.
 */
#include "bills/compensation_maximum.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bills/form_totals.hpp"
#include "common/logging.hpp"
#include "common/settings.hpp"

namespace quorvel {
namespace {

const logging::Logger& maximumsLog() {
  static const logging::Logger& log = logging::GetLogger("Rates");
  return log;
}

struct Day {
  int year, month, day;
};

// The last period of each table stays open (to the end of 2099) until the next figures are known.
constexpr Day openEnd{2099, 12, 31};

// Dollars by kind, in the order of representation_kind::all; 0 where no figure is published.
struct RepresentationRow {
  Day first, last;
  // `tablesOf` pairs the figures with the kinds by position, so the order has to match; a row with
  // too few figures compiles and reads 0 for the rest.
  std::array<int, representation_kind::all.size()> dollars;
};

// Felony, misdemeanor, appeal, parole proceeding, appeal of a parole proceeding, other. The first
// period stands for all work before 2024.
constexpr std::array<RepresentationRow, 3> representationRows{{
    {{2013, 9, 1}, {2023, 12, 31}, {12800, 3600, 9100, 0, 0, 0}},
    {{2024, 1, 1}, {2024, 12, 31}, {13400, 3800, 9600, 2900, 0, 2900}},
    {{2025, 1, 1}, openEnd, {13600, 3900, 9700, 2900, 9700, 2900}},
}};

struct ProviderRow {
  Day first, last;
  int without, with;
};

constexpr std::array<ProviderRow, 1> providerRows{{
    {{2013, 9, 1}, openEnd, 1000, 3000},
}};

// The tables earlier versions wrote, by how many rows of the lists above they held (the last one
// open); a stored file equal to one of them was never the user's own. None yet.
struct Edition {
  // Counted from the top of the lists, so a row once written to a file has to keep its place and
  // figures, and new rows go at the end; otherwise an earlier table cannot be rebuilt for the
  // comparison.
  std::size_t representation, providers;
};
// When a row is added, the counts before it belong here, {3, 1} for the present tables. While the
// list is empty, no stored file is replaced.
constexpr std::array<Edition, 0> earlierEditions{};
constexpr Edition currentEdition{representationRows.size(), providerRows.size()};

// From the first second of the first day to the last second of the last, in local time, so `dayOf`
// gives back the same two days.
CaseMaximumPeriod localPeriod(Day first, Day last) {
  return CaseMaximumPeriod{TimePoint::local(first.year, first.month, first.day, 0, 0, 0),
                           TimePoint::local(last.year, last.month, last.day, 23, 59, 59),
                           {}};
}

CaseMaximumSettings tablesOf(Edition edition) {
  CaseMaximumSettings tables;
  // Empty rather than null, because `sameTable` treats the two as different.
  tables.Representation = List<CaseMaximumPeriod>::makeEmpty();
  tables.ServiceProviders = List<CaseMaximumPeriod>::makeEmpty();
  for (std::size_t i = 0; i < edition.representation; ++i) {
    const RepresentationRow& row = representationRows[i];
    // The last row of an edition is opened whatever end it now has: an edition of two rows would
    // run its second from 2024-01-01 to 2099-12-31, not to 2024-12-31.
    CaseMaximumPeriod period = localPeriod(row.first, i + 1 == edition.representation ? openEnd : row.last);
    for (std::size_t k = 0; k < row.dollars.size(); ++k) {
      // A kind without a figure is left out, so for a parole proceeding in the first period
      // `applicableMaximum` finds nothing rather than a maximum of 0.
      if (row.dollars[k] > 0) period.Maximums[std::string(representation_kind::all[k])] = row.dollars[k];
    }
    tables.Representation.push_back(std::move(period));
  }
  for (std::size_t i = 0; i < edition.providers; ++i) {
    const ProviderRow& row = providerRows[i];
    CaseMaximumPeriod period = localPeriod(row.first, i + 1 == edition.providers ? openEnd : row.last);
    period.Maximums[std::string(service_authorisation::Without)] = row.without;
    period.Maximums[std::string(service_authorisation::With)] = row.with;
    tables.ServiceProviders.push_back(std::move(period));
  }
  return tables;
}

// The calendar day of a time as written in the offset it carries: "2025-01-01".
std::string dayOf(const TimePoint& t) { return t.toRfc3339().substr(0, 10); }
// The wall-clock text of a time in its own offset: "2025-01-01T00:00:00".
std::string wallClock(const TimePoint& t) { return t.toRfc3339().substr(0, 19); }

bool sameTable(const List<CaseMaximumPeriod>& a, const List<CaseMaximumPeriod>& b) {
  if (a.isNull() != b.isNull() || a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Wall-clock texts leave the offset out, so a table written in one time zone still equals the
    // same table built in another.
    if (a[i].Maximums != b[i].Maximums || wallClock(a[i].Start) != wallClock(b[i].Start) ||
        wallClock(a[i].End) != wallClock(b[i].End)) {
      return false;
    }
  }
  return true;
}

bool sameTables(const CaseMaximumSettings& a, const CaseMaximumSettings& b) {
  return sameTable(a.Representation, b.Representation) && sameTable(a.ServiceProviders, b.ServiceProviders);
}

// The period in force on a day, chosen as rates are: the first period holding the day; else the
// earliest when the day is before them all, else the one that ends last.
const CaseMaximumPeriod* periodOn(const List<CaseMaximumPeriod>& periods, const std::string& day) {
  // Days are compared as text, which works because year, month and day stand in that order with
  // fixed widths. The result points into `periods` and is null only for an empty list.
  const CaseMaximumPeriod* earliest = nullptr;
  const CaseMaximumPeriod* latest = nullptr;
  for (const CaseMaximumPeriod& period : periods) {
    const std::string first = dayOf(period.Start), last = dayOf(period.End);
    if (first <= day && day <= last) return &period;
    if (earliest == nullptr || first < dayOf(earliest->Start)) earliest = &period;
    if (latest == nullptr || last > dayOf(latest->End)) latest = &period;
  }
  if (earliest == nullptr) return nullptr;
  // A day in a gap also gets the period that ends last: with periods for 2020 and 2024, a day in
  // 2022 gets 2024 and a day in 2019 gets 2020.
  return day < dayOf(earliest->Start) ? earliest : latest;
}

// "$14,210.00".
std::string moneyText(std::int64_t cents) {
  std::string whole = std::to_string(cents / 100);
  // Works from the right so that the positions still to come stay valid: 123456789 cents give
  // "1234567", then "1234,567", then "1,234,567", and the result is "$1,234,567.89". The amount
  // must not be negative, since the remainder would carry its own sign.
  for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) whole.insert(static_cast<std::size_t>(at), ",");
  return fmt::format("${}.{:02}", whole, cents % 100);
}

// Rounds because a product can fall just short: 19.99 * 100 comes out slightly under 1999 and
// would be cut to 1998.
std::int64_t toCents(double amount) { return std::llround(amount * 100); }

// Whether two bills claim under one eVoucher appointment with the same voucher form.
bool sameAppointment(const Bill& a, const Bill& b) {
  // An empty identifier matches nothing, so bills without an appointment are not added together.
  return !a.Appointment.Id.empty() && a.Appointment.Id == b.Appointment.Id &&
         a.Appointment.CourtType == b.Appointment.CourtType && a.Summary.VoucherType == b.Summary.VoucherType;
}

}  // namespace

CaseMaximumSettings NewDefaultCaseMaximumSettings() { return tablesOf(currentEdition); }

Partial<CaseMaximumSettings> CreateOrReadCaseMaximumSettings() {
  return createOrReadSettings<CaseMaximumSettings>(std::string(settings_type::Maximums),
                                                   NewDefaultCaseMaximumSettings);
}

Result<CaseMaximumSettings> ReadCaseMaximumSettings() {
  return readSettings<CaseMaximumSettings>(std::string(settings_type::Maximums));
}

Result<void> WriteCaseMaximumSettings(const CaseMaximumSettings& settings) {
  return writeSettings(std::string(settings_type::Maximums), settings);
}

Result<MaximumsRefresh> RefreshCaseMaximumSettings() {
  const SettingsType type(settings_type::Maximums);
  auto exists = SettingsFileExists(type);
  if (!exists) return std::unexpected(exists.error());
  // Settled before reading, so a missing file is an answer of its own and not a read error.
  if (!*exists) return MaximumsRefresh::Missing;
  auto stored = ReadCaseMaximumSettings();
  if (!stored) return std::unexpected(stored.error());
  if (sameTables(*stored, NewDefaultCaseMaximumSettings())) return MaximumsRefresh::Current;
  for (const Edition& edition : earlierEditions) {
    // Only an exact match with an earlier table is overwritten; a single changed figure or day
    // makes it the user's own, and it is kept.
    if (!sameTables(*stored, tablesOf(edition))) continue;
    if (auto written = WriteCaseMaximumSettings(NewDefaultCaseMaximumSettings()); !written) {
      return std::unexpected(written.error());
    }
    maximumsLog().Info("Replaced the case compensation maximums of an earlier version with the current ones");
    return MaximumsRefresh::Replaced;
  }
  maximumsLog().Info("Kept the stored case compensation maximums: they are not a table of this or an earlier version");
  return MaximumsRefresh::Kept;
}

std::string representationKindText(const RepresentationKind& kind) {
  using namespace representation_kind;
  if (kind == Felony) return "a felony";
  if (kind == Misdemeanor) return "a misdemeanor";
  if (kind == Appeal) return "an appeal";
  if (kind == Parole) return "a parole proceeding";
  if (kind == ParoleAppeal) return "the appeal of a parole proceeding";
  if (kind == Other) return "other representation";
  // A kind outside the list is shown as it stands, and an empty one gives an empty text.
  return kind;
}

RepresentationKind kindOfRepresentationType(std::string_view representationType) {
  using namespace representation_kind;
  // The words of the text in lower case; "non-capital" and "noncapital" are one word.
  std::vector<std::string> words;
  std::string word;
  auto endWord = [&] {
    // A moved-from string has no promised content, so the clear below is needed before the next
    // word begins.
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  for (std::size_t i = 0; i < representationType.size(); ++i) {
    const char c = representationType[i];
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else if (c == '-' && word == "non") {
      // Drops the hyphen and keeps the word open: "Non-Capital" becomes "noncapital", while the
      // hyphen in "post-trial" ends one word and starts another.
      continue;
    } else {
      endWord();
    }
  }
  endWord();
  auto has = [&](std::string_view w) { return std::ranges::find(words, w) != words.end(); };
  // Whole words are compared, so "noncapital" does not count as "capital". The order of these
  // tests decides texts that hold several of the words: "Appeal of parole" is a parole appeal
  // because parole is looked at before appeal, and a habeas appeal is an appeal.
  if (has("capital")) return {};
  if (has("parole")) return std::string(has("appeal") || has("appeals") ? ParoleAppeal : Parole);
  if (has("appeal") || has("appeals")) return std::string(Appeal);
  // A habeas case counts as a felony only when the text says non-capital; without that word the
  // kind stays open.
  if (has("habeas")) return has("noncapital") ? std::string(Felony) : std::string();
  if (has("felony")) return std::string(Felony);
  if (has("misdemeanor") || has("misdemeanour")) return std::string(Misdemeanor);
  if (words.size() == 1 && words[0] == "other") return std::string(Other);
  return {};
}

std::optional<CaseMaximum> applicableMaximum(const CaseMaximumSettings& tables, const RepresentationKind& kind,
                                             const VoucherType& voucherType, const TimePoint& latestServiceDate,
                                             bool priorAuthorisation) {
  const std::string day = dayOf(latestServiceDate);
  std::string key, what;
  const List<CaseMaximumPeriod>* table = nullptr;
  if (voucherType == voucher_type::CJA20) {
    if (kind.empty()) return std::nullopt;
    key = kind;
    what = representationKindText(kind);
    table = &tables.Representation;
  } else if (voucherType == voucher_type::CJA21) {
    key = priorAuthorisation ? service_authorisation::With : service_authorisation::Without;
    what = priorAuthorisation ? "services with prior authorisation" : "services without prior authorisation";
    table = &tables.ServiceProviders;
  } else {
    return std::nullopt;  // capital vouchers have no maximum; other texts are no voucher type
  }
  const CaseMaximumPeriod* period = periodOn(*table, day);
  if (period == nullptr) return std::nullopt;
  const auto found = period->Maximums.find(key);
  // Written as a negation so that a stored figure that is not a number is refused along with 0 and
  // negative ones.
  if (found == period->Maximums.end() || !(found->second > 0)) return std::nullopt;
  return CaseMaximum{found->second, std::move(what)};
}

std::int64_t billServicesCents(const Bill& bill) {
  std::int64_t cents = 0;
  for (const Slip& slip : bill.ServiceSlips) cents += enteredFigures(bill.Summary.VoucherType, slip, true).cents;
  return cents;
}

ServicesTotal appointmentServicesTotal(const List<Bill>& bills, BillId id) {
  ServicesTotal total;
  if (id >= bills.size()) return total;
  const Bill& bill = bills[id];
  std::string latestDay;
  for (std::size_t i = 0; i < bills.size(); ++i) {
    // The bill itself counts even when it has no appointment identifier, which `sameAppointment`
    // would refuse.
    if (i != id && !sameAppointment(bill, bills[i])) continue;
    total.Cents += billServicesCents(bills[i]);
    ++total.Bills;
    for (const Slip& slip : bills[i].ServiceSlips) {
      // A slip without a date still counts in the cents above; it just cannot set the latest day.
      if (slip.Date.isZero()) continue;
      // Compares the day as written in each slip's own offset; among slips of the same latest day
      // the first one met is kept.
      if (std::string day = dayOf(slip.Date); day > latestDay) {
        latestDay = std::move(day);
        total.LatestServiceDate = slip.Date;
      }
    }
  }
  return total;
}

std::optional<MaximumCheck> checkAgainstMaximum(const List<Bill>& bills, BillId id, const CaseMaximumSettings& tables) {
  if (id >= bills.size()) return std::nullopt;
  const Bill& bill = bills[id];
  const VoucherType& voucherType = bill.Summary.VoucherType;
  if (voucherType != voucher_type::CJA20 && voucherType != voucher_type::CJA21) return std::nullopt;
  // Without a kind there is nothing to compare with; the bill page offers the choice.
  if (voucherType == voucher_type::CJA20 && bill.Summary.RepresentationKind.empty()) return std::nullopt;
  MaximumCheck check{appointmentServicesTotal(bills, id), std::nullopt};
  // Without a dated service slip there is no day to choose a period by.
  if (!check.Services.LatestServiceDate) return std::nullopt;
  // May come back empty; the check is still returned, and `compensationFindings` turns the gap
  // into a note. Only the exact text "yes" counts as prior authorisation.
  check.Maximum = applicableMaximum(tables, bill.Summary.RepresentationKind, voucherType,
                                    *check.Services.LatestServiceDate, bill.Summary.PriorAuthorisation == "yes");
  return check;
}

AuditResults compensationFindings(const List<Bill>& bills, BillId id, const CaseMaximumSettings& tables) {
  AuditResults findings;
  const auto check = checkAgainstMaximum(bills, id, tables);
  if (!check || check->Services.Cents <= 0) return findings;
  const auto note = [&](std::string_view level, std::string message) {
    findings.push_back(AuditResult{std::string(level), std::move(message), std::string(fix_method::None)});
  };
  const RepresentationKind& kind = bills[id].Summary.RepresentationKind;
  const ServicesTotal& total = check->Services;
  const auto& maximum = check->Maximum;
  if (!maximum) {
    note(audit_level::Info,
         fmt::format("The case compensation maximum for {} in force on {} is not in the program's tables: check it "
                     "before entering the voucher",
                     representationKindText(kind), dayOf(*total.LatestServiceDate)));
    return findings;
  }
  const std::int64_t limit = toCents(maximum->Amount);
  // A stored amount of 0.004 is more than 0 and gets this far but rounds to no cents, and the
  // percentage below would divide by zero.
  if (limit <= 0) return findings;
  const std::string across = total.Bills > 1 ? fmt::format(" across {} bills of this appointment", total.Bills) : "";
  // A total equal to the maximum does not pass it. The note in the other branch starts at 80 %,
  // worked out in whole numbers: for a maximum of $13,600.00 that is $10,880.00.
  if (total.Cents > limit) {
    note(audit_level::Warning,
         fmt::format("Services total {}{} pass the {} case compensation maximum for {}: the voucher needs a waiver "
                     "(the presiding judge's certification and the chief judge's approval)",
                     moneyText(total.Cents), across, moneyText(limit), maximum->For));
  } else if (total.Cents * 5 >= limit * 4) {
    // Rounded, but never to 100 % below the maximum.
    std::int64_t percent = (total.Cents * 100 + limit / 2) / limit;
    // With a maximum of $13,600.00, a total of $13,550.00 is 99.6 % and rounds to 100, which is
    // cut to 99; only the full $13,600.00 shows 100.
    if (total.Cents < limit) percent = std::min<std::int64_t>(percent, 99);
    note(audit_level::Info, fmt::format("Services total {}{} are {}% of the {} case compensation maximum for {}",
                                        moneyText(total.Cents), across, percent, moneyText(limit), maximum->For));
  }
  return findings;
}

}  // namespace quorvel
