#include "bills/audit.hpp"

#include <string>
#include <string_view>

#include "bills/bills_log.hpp"
#include "bills/cja_codes.hpp"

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
  if (slip.CJACode.empty()) return "This slip does not have a CJA code";
  if (slip.Type == slip_type::Expense) {
    if (!expenseCodes.contains(slip.CJACode)) return "This expense slip has an unsupported CJA code";
    if (slip.CJACode == cja_code::ExpensesTravelMiles) {
      if (slip.Units <= 0) return "This mileage slip has invalid miles";
    } else if (slip.Units <= 0 || slip.Rate <= 0) {
      return "This expense slip's total amount is invalid";
    }
  } else if (slip.Type == slip_type::Service) {
    if (!serviceCodes.contains(slip.CJACode)) return "This service slip has an unsupported CJA code";
    if (slip.Units <= 0) return "This service slip has invalid hours";
  }
  return {};
}

List<AuditResults> auditAll(const CJACodes& serviceCodes, const CJACodes& expenseCodes, const List<Slip>& slips,
                            const TimePoint& now) {
  List<AuditResults> results;  // stays unfilled (null) when there are no slips
  for (const Slip& slip : slips) results.push_back(Audit(serviceCodes, expenseCodes, slip, now));
  return results;
}

}  // namespace

AuditResults Audit(const CJACodes& serviceCodes, const CJACodes& expenseCodes, const Slip& slip) {
  return Audit(serviceCodes, expenseCodes, slip, TimePoint::now());
}

AuditResults Audit(const CJACodes& serviceCodes, const CJACodes& expenseCodes, const Slip& slip,
                   const TimePoint& now) {
  AuditResults results;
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

  const CJACodes serviceCodes = GetCJACodes(std::string(slip_type::Service));
  const CJACodes expenseCodes = GetCJACodes(std::string(slip_type::Expense));
  // One moment for the whole bill, so every slip is judged against the same "now".
  const TimePoint now = TimePoint::now();
  SlipAudit audit{auditAll(serviceCodes, expenseCodes, bill.ServiceSlips, now),
                  auditAll(serviceCodes, expenseCodes, bill.ExpenseSlips, now)};

  log.Debug("exit", logging::kv("func", "Slip.AuditSlips"), logging::kv("serviceResults", audit.ServiceResults),
            logging::kv("expenseResults", audit.ExpenseResults));
  return audit;
}

}  // namespace quorvel
