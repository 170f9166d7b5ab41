#include "app/voucher_lines.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "app/entry_expressions.hpp"
#include "bills/cja_codes.hpp"
#include "common/text.hpp"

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

// A type as it is compared: trimmed, white space collapsed, letters in lower case.
std::string typeKey(std::string_view text) {
  std::string key = spaced(text);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// What the upload would type for a slip, in the form the grid is compared with.
struct Typed {
  std::optional<std::array<int, 3>> day;
  std::string quantity, rate, amount, description;
  // The type cells that name the slip's code: the code and the page's name for it.
  std::vector<std::string> typeKeys;
  bool withType = true, withRate = false, byAmount = false;
};

Typed typedFor(const VoucherType& voucherType, const Slip& slip, bool services, const std::vector<VoucherTypeItem>& types) {
  Typed typed;
  typed.day = day(entryDate(slip.Date));
  typed.description = spaced(slip.Description);
  if (services) {
    // A service type is chosen, and a rate typed, by voucher type; the court sets the rest.
    typed.withType = voucher_type::isCounsel(voucherType);
    typed.withRate = !typed.withType;
    typed.quantity = fixedDecimals(slip.Units, 1);
    typed.rate = fixedDecimals(slip.Rate, 1);
  } else if (slip.CJACode == cja_code::ExpensesTravelMiles) {
    typed.quantity = fixedDecimals(slip.Units, 1);
  } else {
    typed.byAmount = true;
    typed.amount = fixedDecimals(slip.Units * slip.Rate, 2);
  }
  if (typed.withType) {
    const std::string code = typeKey(slip.CJACode.view());
    if (!code.empty()) {
      typed.typeKeys.push_back(code);
      for (const VoucherTypeItem& item : types) {
        if (typeKey(item.value) == code && !item.text.empty()) typed.typeKeys.push_back(typeKey(item.text));
      }
    }
  }
  return typed;
}

// A line as it is compared, worked out once.
struct Shown {
  std::string typeKey, description;
  bool typeRead = true;
};

// Everything but the type.
bool holdsBesidesType(const VoucherLine& line, const Shown& shown, const Typed& typed) {
  if (typed.byAmount ? !sameNumber(line.amount, typed.amount) : !sameNumber(line.quantity, typed.quantity)) return false;
  if (typed.withRate && !sameNumber(line.rate, typed.rate)) return false;
  return shown.description == typed.description;
}

bool typeNames(const Shown& shown, const Typed& typed) {
  return std::find(typed.typeKeys.begin(), typed.typeKeys.end(), shown.typeKey) != typed.typeKeys.end();
}

// The text of an item's field: a string, or a number written as JSON writes it; nothing longer
// than kMaxVoucherTypeText.
std::string itemText(const Json& item, const char* key) {
  const auto it = item.find(key);
  if (it == item.end()) return {};
  std::string text;
  if (it->is_string()) {
    text = it->get<std::string>();
  } else if (it->is_number()) {
    text = it->dump();
  }
  return text.size() <= kMaxVoucherTypeText ? text : std::string();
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

std::vector<VoucherTypeItem> voucherTypesFrom(const Json& types) {
  std::vector<VoucherTypeItem> items;
  if (!types.is_array()) return items;
  for (const Json& type : types) {
    if (items.size() >= kMaxVoucherTypes) break;
    if (!type.is_object()) continue;
    VoucherTypeItem item{itemText(type, "value"), itemText(type, "text")};
    if (typeKey(item.value).empty()) continue;
    items.push_back(std::move(item));
  }
  return items;
}

std::optional<VoucherGrid> voucherGridFrom(const Json& answer, bool services) {
  if (!answer.is_object()) return std::nullopt;
  const auto values = answer.find("values");
  if (values == answer.end() || !values->is_array()) return std::nullopt;
  VoucherGrid grid;
  grid.lines = voucherLinesFrom(*values, services);
  if (const auto types = answer.find("types"); types != answer.end()) grid.types = voucherTypesFrom(*types);
  return grid;
}

std::vector<SlipOnVoucher> slipsAlreadyOnVoucher(const VoucherType& voucherType, const List<Slip>& slips,
                                                 const VoucherGrid& grid, bool services) {
  std::vector<SlipOnVoucher> found(slips.size());
  if (slips.empty() || grid.lines.empty()) return found;

  // Every type cell that names something: a value or text of the page's list, or a code.
  std::set<std::string> named;
  for (const VoucherTypeItem& item : grid.types) {
    named.insert(typeKey(item.value));
    if (!item.text.empty()) named.insert(typeKey(item.text));
  }
  for (std::string_view code : cja_code::all) named.insert(typeKey(code));

  // The lines of each day, in the order the voucher holds them; a line without a readable date
  // holds no slip.
  std::vector<Shown> shown(grid.lines.size());
  std::map<std::array<int, 3>, std::vector<std::size_t>> byDay;
  for (std::size_t k = 0; k < grid.lines.size(); ++k) {
    const VoucherLine& line = grid.lines[k];
    shown[k].typeKey = typeKey(line.code);
    shown[k].description = spaced(line.description);
    if (auto d = day(line.date)) byDay[*d].push_back(k);
  }

  std::vector<Typed> typed;
  typed.reserve(slips.size());
  for (const Slip& slip : slips) typed.push_back(typedFor(voucherType, slip, services, grid.types));
  // Where types are compared, a slip's own code names a type even when the page lists no such
  // item; where they are not (services without a type), every line counts as read.
  if (typed.front().withType) {
    for (const Typed& t : typed) {
      for (const std::string& key : t.typeKeys) named.insert(key);
    }
    for (Shown& s : shown) s.typeRead = named.contains(s.typeKey);
  }

  std::vector<bool> taken(grid.lines.size(), false);
  // First the lines whose type was read, then, for the slips left, those whose type was not.
  for (const bool typeRead : {true, false}) {
    for (std::size_t i = 0; i < slips.size(); ++i) {
      if (found[i].found || !typed[i].day) continue;
      const auto lines = byDay.find(*typed[i].day);
      if (lines == byDay.end()) continue;
      for (const std::size_t k : lines->second) {
        if (taken[k] || shown[k].typeRead != typeRead) continue;
        if (typeRead && typed[i].withType && !typeNames(shown[k], typed[i])) continue;
        if (!holdsBesidesType(grid.lines[k], shown[k], typed[i])) continue;
        taken[k] = true;
        found[i].found = true;
        if (!typeRead) found[i].unreadType = std::string(cutAtCharacter(grid.lines[k].code, kMaxVoucherTypeText));
        break;
      }
    }
  }
  return found;
}

}  // namespace quorvel
