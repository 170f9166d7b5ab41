/*
 * Checks a bill's slips before entry and collects what is found, each finding with its level and
 * fix method. `AuditSlips` takes both code catalogues and one current moment, and `auditAll` runs
 * `Audit` on the service and expense slips to make one result entry per slip. `auditForEntry` then
 * appends rounding and duplicate warnings to those same entries by index, so it has to run second
 * and over the same list. Skipped slips and the bill itself get their findings last, without
 * passing through `Audit`.
 */
#include "bills/audit.hpp"

#include <string>
#include <string_view>

#include <unordered_map>

#include <fmt/format.h>

#include "bills/bills_log.hpp"
#include "bills/cja_codes.hpp"
#include "bills/entry_rules.hpp"
#include "bills/slip_identity.hpp"

namespace quorvel {
namespace {

// eVoucher accepts no slip before this instant.
const TimePoint& earliestDate() {
  static const TimePoint date = TimePoint::withOffset(2013, 9, 1, 0, 0, 0, 0, 0);
  return date;
}

void addFinding(AuditResults& results, std::string_view message) {
  results.push_back(AuditResult{std::string(audit_level::Error), std::string(message), std::string(fix_method::Slip)});
}

// The one finding about the code of a slip, or an empty text when there is none.
std::string_view codeFinding(const CJACodes& serviceCodes, const CJACodes& expenseCodes, const Slip& slip) {
  // Comes before the catalogue look-ups, which would otherwise report a missing code as an
  // unsupported one.
  if (slip.CJACode.empty()) return "This slip does not have a CJA code";
  if (slip.Type == slip_type::Expense) {
    if (!expenseCodes.contains(slip.CJACode)) return "This expense slip has an unsupported CJA code";
    // Mileage is judged by its miles alone: 12 miles at rate 0 give no finding, where another
    // expense would.
    if (slip.CJACode == cja_code::ExpensesTravelMiles) {
      if (slip.Units <= 0) return "This mileage slip has invalid miles";
    } else if (slip.Units <= 0 || slip.Rate <= 0) {
      // Both factors are tested, not their product: -2 units at a rate of -5 would multiply to a
      // plausible 10.
      return "This expense slip's total amount is invalid";
    }
  } else if (slip.Type == slip_type::Service) {
    if (!serviceCodes.contains(slip.CJACode)) return "This service slip has an unsupported CJA code";
    if (slip.Units <= 0) return "This service slip has invalid hours";
  }
  // Also reached by a slip of any other type that has a code; `Audit` has already reported its
  // type.
  return {};
}

List<AuditResults> auditAll(const CJACodes& serviceCodes, const CJACodes& expenseCodes, const List<Slip>& slips,
                            const TimePoint& now) {
  List<AuditResults> results;  // stays unfilled (null) when there are no slips
  // Each slip gets an entry, filled or not, which keeps entry i with slip i; `auditForEntry`
  // relies on it.
  for (const Slip& slip : slips) results.push_back(Audit(serviceCodes, expenseCodes, slip, now));
  return results;
}

void addWarning(AuditResults& results, std::string message, std::string_view fixMethod) {
  results.push_back(AuditResult{std::string(audit_level::Warning), std::move(message), std::string(fixMethod)});
}

// A number as people write it: no more decimals than it has, at most four.
std::string plain(double value) {
  // Four fixed decimals guarantee a point, where the stripping of zeros stops at the latest:
  // "10.0000" becomes "10." and then "10", and "7.2500" becomes "7.25".
  std::string text = fmt::format("{:.4f}", value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// What eVoucher would not take of the slip, and what rounding makes of it.
std::string roundingFinding(const VoucherType& voucherType, const Slip& slip, bool service) {
  const EntryMismatch mismatch = entryMismatch(voucherType, slip, service);
  if (mismatch == EntryMismatch::None) return {};
  // Rounded on a copy, so the bill stays as it is and the message can quote both figures.
  Slip rounded = slip;
  roundForEntry(voucherType, rounded, service);
  switch (mismatch) {
    case EntryMismatch::None: return {};
    case EntryMismatch::Hours:
      return fmt::format("eVoucher takes hours in tenths: round {} hours to {}", plain(slip.Units), plain(rounded.Units));
    case EntryMismatch::Miles:
      return fmt::format("eVoucher takes miles in tenths: round {} miles to {}", plain(slip.Units), plain(rounded.Units));
    case EntryMismatch::Rate:
      return fmt::format("eVoucher takes rates in tenths of a dollar: round ${} to ${:.2f}", plain(slip.Rate),
                         static_cast<double>(rounded.Rate));
    // The rounded amount is read from the rate alone, so this text counts on `roundForEntry`
    // leaving the whole amount there.
    case EntryMismatch::Amount:
      return fmt::format("eVoucher takes amounts in whole cents: round ${} to ${:.2f}", plain(slipAmount(slip)),
                         static_cast<double>(rounded.Rate));
  }
  return {};
}

// Rounding and duplicate findings of one list, after those of `Audit`.
void auditForEntry(const VoucherType& voucherType, const List<Slip>& slips, bool service,
                   List<AuditResults>& results) {
  // Positions of the first two slips of one identity and how many share it; two positions are
  // enough to name another slip to each of them.
  struct Seen {
    std::size_t first = 0, second = 0, count = 0;
  };
  std::unordered_map<SlipIdentity, Seen, SlipIdentityHash> seen;
  seen.reserve(slips.size());
  // Pointers into the map stay valid while more identities are added, since an unordered_map does
  // not move its elements, even when it rehashes.
  std::vector<const Seen*> bySlip(slips.size());
  for (std::size_t i = 0; i < slips.size(); ++i) {
    Seen& entry = seen[slipIdentity(voucherType, slips[i])];
    // The count is still the one before this slip: equal slips at 0, 2 and 5 end with first 0,
    // second 2 and count 3.
    if (entry.count == 0) entry.first = i;
    if (entry.count == 1) entry.second = i;
    ++entry.count;
    bySlip[i] = &entry;
  }
  const std::string_view kind = service ? "service" : "expense";
  const std::string_view numbers = service ? "hours, rate" : "quantity, amount";
  for (std::size_t i = 0; i < slips.size(); ++i) {
    if (std::string rounding = roundingFinding(voucherType, slips[i], service); !rounding.empty()) {
      addWarning(results[i], std::move(rounding), fix_method::Round);
    }
    const Seen& entry = *bySlip[i];
    if (entry.count > 1) {
      // With equal slips at 0, 2 and 5, the first is told of slip 3 and the other two of slip 1,
      // as the message counts from one.
      const std::size_t other = entry.first == i ? entry.second : entry.first;
      addWarning(results[i],
                 fmt::format("This slip may be a duplicate of {} slip {}: the same date, category, {} and description",
                             kind, other + 1, numbers),
                 fix_method::Slip);
    }
  }
}

}  // namespace

AuditResults Audit(const CJACodes& serviceCodes, const CJACodes& expenseCodes, const Slip& slip) {
  return Audit(serviceCodes, expenseCodes, slip, TimePoint::now());
}

AuditResults Audit(const CJACodes& serviceCodes, const CJACodes& expenseCodes, const Slip& slip,
                   const TimePoint& now) {
  AuditResults results;
  // Both ends are allowed: a slip dated exactly at the earliest instant or at `now` passes. The
  // checks here are independent, so one slip can collect several findings.
  if (slip.Date < earliestDate() || slip.Date > now) addFinding(results, "This slip has an unsupported date");
  if (slip.Type != slip_type::Service && slip.Type != slip_type::Expense) {
    addFinding(results, "This slip has an unsupported type");
  }
  if (auto message = codeFinding(serviceCodes, expenseCodes, slip); !message.empty()) addFinding(results, message);
  if (slip.Description.empty()) addFinding(results, "This slip does not have a description");
  return results;
}

SlipAudit AuditSlips(const Bill& bill) {
  const auto& log = billsLog();
  log.Debug("enter", logging::kv("func", "Slip.AuditSlips"), logging::kv("bill", bill));

  // Fetched once for the whole bill, because `GetCJACodes` builds a new map on every call.
  const CJACodes serviceCodes = GetCJACodes(std::string(slip_type::Service));
  const CJACodes expenseCodes = GetCJACodes(std::string(slip_type::Expense));
  // One moment for the whole bill, so every slip is judged against the same "now".
  const TimePoint now = TimePoint::now();
  SlipAudit audit{auditAll(serviceCodes, expenseCodes, bill.ServiceSlips, now),
                  auditAll(serviceCodes, expenseCodes, bill.ExpenseSlips, now), {}, {}};
  auditForEntry(bill.Summary.VoucherType, bill.ServiceSlips, true, audit.ServiceResults);
  auditForEntry(bill.Summary.VoucherType, bill.ExpenseSlips, false, audit.ExpenseResults);
  for (std::size_t i = 0; i < bill.SkippedSlips.size(); ++i) {
    AuditResults skipped;
    addWarning(skipped, "This slip is skipped and will not be entered", fix_method::Skipped);
    audit.SkippedResults.push_back(std::move(skipped));
  }
  // Skipped slips do not count here: a bill with three of them and nothing else still gets this
  // error.
  if (bill.ServiceSlips.empty() && bill.ExpenseSlips.empty()) {
    audit.BillResults.push_back(AuditResult{std::string(audit_level::Error),
                                            "This bill has no service or expense slips: there is nothing to enter",
                                            std::string(fix_method::None)});
  }

  log.Debug("exit", logging::kv("func", "Slip.AuditSlips"), logging::kv("serviceResults", audit.ServiceResults),
            logging::kv("expenseResults", audit.ExpenseResults), logging::kv("skippedResults", audit.SkippedResults),
            logging::kv("billResults", audit.BillResults));
  return audit;
}

}  // namespace quorvel
