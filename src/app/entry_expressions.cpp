/*
 * Builds the script text of the calls that enter a bill. Each builder reads a slip or bill without
 * changing it and returns one call expression. Texts go through javascriptString, while numbers go
 * through fixedDecimals and stand unquoted. Descriptions are Base64-encoded before they are
 * quoted, so their line breaks and non-ASCII bytes never reach the script directly.
 */
#include "app/entry_expressions.hpp"

#include <cstdio>

#include "bills/cja_codes.hpp"
#include "common/logging.hpp"
#include "platform/crypto.hpp"

namespace quorvel {

using logging::kv;

namespace {
const logging::Logger& log() { return logging::GetLogger("App"); }
}  // namespace

std::string entryDate(const TimePoint& date) {
  const auto civil = date.civil();
  return fmt::format("{}/{}/{}", civil.month, civil.day, civil.year);
}

// Widening to double is exact, so the digits are those of the float itself: 0.35f is slightly
// below 0.35 and gives "0.3" at one place. The largest float has 39 digits before the point, so
// the buffer is ample for the one or two decimals used here.
std::string fixedDecimals(float value, int decimals) {
  // printf works on the exact binary value and rounds ties to even in the default rounding mode.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, static_cast<double>(value));
  return buffer;
}

std::string base64(std::string_view bytes) { return platform::base64Encode(bytes); }

// Works byte by byte: whatever has no case below is copied unchanged, so other UTF-8 sequences
// pass through whole. The backslash must be escaped like the quotes, or one at the end of the text
// would swallow the closing quote.
std::string javascriptString(std::string_view text) {
  std::string out = "'";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      // Keeps a sequence such as `</script>` from appearing in the literal, where an HTML parser
      // would end the script element.
      case '<': out += "\\x3C"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          // A \x escape takes exactly two hex digits, hence the padding: byte 0x01 becomes \x01.
          out += fmt::format("\\x{:02X}", c);
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
          // U+2028 and U+2029 end lines in older script engines.
          out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          // The character takes three bytes (E2 80 A8 or E2 80 A9); this skips two and the loop's
          // own step the third.
          i += 2;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "'";
}

std::string buildAddServiceExpression(const VoucherType& voucherType, const Slip& slip) {
  log().Debug("enter", kv("func", "buildAddServiceExpression"), kv("voucherType", voucherType), kv("slip", slip));
  std::string expression = fmt::format(
      "quorvel_addService({}, {}, {}, {}, {}, {})", javascriptString(voucherType),
      javascriptString(entryDate(slip.Date)), javascriptString(slip.CJACode), fixedDecimals(slip.Units, 1),
      fixedDecimals(slip.Rate, 1), javascriptString(base64(slip.Description)));
  log().Debug("exit", kv("func", "buildAddServiceExpression"), kv("expression", expression));
  return expression;
}

// Exactly one of the two numeric arguments is set. A mileage slip of 12.5 units sends null and
// 12.5, leaving its rate out; any other slip of 2 units at 6.25 sends 12.50 and null.
std::string buildAddExpenseExpression(const Slip& slip) {
  log().Debug("enter", kv("func", "buildAddExpenseExpression"), kv("slip", slip));
  const bool miles = slip.CJACode == cja_code::ExpensesTravelMiles;
  const float total = slip.Units * slip.Rate;
  std::string expression = fmt::format(
      "quorvel_addExpense({}, {}, {}, {}, {})", javascriptString(entryDate(slip.Date)), javascriptString(slip.CJACode),
      miles ? "null" : fixedDecimals(total, 2), miles ? fixedDecimals(slip.Units, 1) : "null",
      javascriptString(base64(slip.Description)));
  log().Debug("exit", kv("func", "buildAddExpenseExpression"), kv("expression", expression));
  return expression;
}

// The dates are compared as time points, not as their texts, which would put 10/1/2024 before
// 2/2/2024. Skipped slips do not widen the period, and a single slip supplies both ends.
std::string buildSetPeriodExpression(const Bill& bill) {
  log().Debug("enter", kv("func", "buildSetPeriodExpression"), kv("bill", bill));
  // Both point into the bill's own slips, and the first slip seen sets both, so they are either
  // both null or both set.
  const TimePoint* earliest = nullptr;
  const TimePoint* latest = nullptr;
  for (const List<Slip>* slips : {&bill.ServiceSlips, &bill.ExpenseSlips}) {
    for (const Slip& slip : *slips) {
      if (earliest == nullptr || slip.Date < *earliest) earliest = &slip.Date;
      if (latest == nullptr || slip.Date > *latest) latest = &slip.Date;
    }
  }
  std::string expression =
      fmt::format("quorvel_setPeriod({}, {})", javascriptString(earliest ? entryDate(*earliest) : ""),
                  javascriptString(latest ? entryDate(*latest) : ""));
  log().Debug("exit", kv("func", "buildSetPeriodExpression"), kv("expression", expression));
  return expression;
}

}  // namespace quorvel
