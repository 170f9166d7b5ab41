#include "app/voucher_lines.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "app/entry_expressions.hpp"
#include "bills/cja_codes.hpp"

namespace quorvel {
namespace {

std::string textAt(const Json& line, const char* key) {
  const auto it = line.find(key);
  return it != line.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Runs of white space as one space, none at either end; a non-breaking space counts as one too.
std::string spaced(std::string_view text) {
  std::string out;
  bool gap = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool nbsp = text[i] == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0';
    if (isSpace(text[i]) || nbsp) {
      gap = true;
      if (nbsp) ++i;
      continue;
    }
    if (gap && !out.empty()) out.push_back(' ');
    gap = false;
    out.push_back(text[i]);
  }
  return out;
}

// A number as a grid or a field shows it: optional dollar sign and thousands separators.
std::optional<double> number(std::string_view text) {
  std::string plain;
  for (char c : spaced(text)) {
    if (c != '$' && c != ',') plain.push_back(c);
  }
  if (plain.empty()) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (error != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool sameNumber(std::string_view shown, const std::string& typed) {
  auto a = number(shown), b = number(typed);
  return a && b && std::fabs(*a - *b) < 0.005;
}

// Month, day and year of "m/d/yyyy" with or without leading zeros.
std::optional<std::array<int, 3>> day(std::string_view text) {
  const std::string plain = spaced(text);
  std::string_view view = plain;
  std::array<int, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto slash = view.find('/');
    if ((i < 2) != (slash != std::string_view::npos)) return std::nullopt;
    const std::string_view part = view.substr(0, slash);
    if (part.empty() || part.size() > 4) return std::nullopt;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), parts[i]);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    if (i < 2) view.remove_prefix(slash + 1);
  }
  return parts;
}

bool sameDay(std::string_view shown, const std::string& typed) {
  auto a = day(shown), b = day(typed);
  return a && b && *a == *b;
}

// What the upload would type for a slip, in the form the grid is compared with.
struct Typed {
  std::string date, code, quantity, rate, amount, description;
  bool withCode = true, withRate = false, byAmount = false;
};

Typed typedFor(const VoucherType& voucherType, const Slip& slip, bool services) {
  Typed typed;
  typed.date = entryDate(slip.Date);
  typed.code = slip.CJACode;
  typed.description = spaced(slip.Description);
  if (services) {
    // A service type is chosen, and a rate typed, by voucher type; the court sets the rest.
    typed.withCode = voucherType == voucher_type::CJA20 || voucherType == voucher_type::CJA30;
    typed.withRate = !typed.withCode;
    typed.quantity = fixedDecimals(slip.Units, 1);
    typed.rate = fixedDecimals(slip.Rate, 1);
  } else if (slip.CJACode == cja_code::ExpensesTravelMiles) {
    typed.quantity = fixedDecimals(slip.Units, 1);
  } else {
    typed.byAmount = true;
    typed.amount = fixedDecimals(slip.Units * slip.Rate, 2);
  }
  return typed;
}

bool holds(const VoucherLine& line, const Typed& typed) {
  if (!sameDay(line.date, typed.date)) return false;
  if (typed.withCode && spaced(line.code) != typed.code) return false;
  if (typed.byAmount ? !sameNumber(line.amount, typed.amount) : !sameNumber(line.quantity, typed.quantity)) return false;
  if (typed.withRate && !sameNumber(line.rate, typed.rate)) return false;
  return spaced(line.description) == typed.description;
}

}  // namespace

std::vector<VoucherLine> voucherLinesFrom(const Json& values, bool services) {
  std::vector<VoucherLine> lines;
  if (!values.is_array()) return lines;
  for (const Json& value : values) {
    if (!value.is_object()) continue;
    lines.push_back(VoucherLine{textAt(value, "CJACode"), textAt(value, "Date"), textAt(value, "Description"),
                                textAt(value, services ? "Hours" : "Miles"), textAt(value, "Rate"),
                                textAt(value, "Amount")});
  }
  return lines;
}

std::vector<bool> slipsAlreadyOnVoucher(const VoucherType& voucherType, const List<Slip>& slips,
                                        const std::vector<VoucherLine>& lines, bool services) {
  std::vector<bool> taken(lines.size(), false);
  std::vector<bool> found(slips.size(), false);
  for (std::size_t i = 0; i < slips.size(); ++i) {
    const Typed typed = typedFor(voucherType, slips[i], services);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (taken[k] || !holds(lines[k], typed)) continue;
      taken[k] = true;
      found[i] = true;
      break;
    }
  }
  return found;
}

}  // namespace quorvel
