/*
 * Opens an .xlsx workbook held in memory and turns its sheets into rows of display text. Opening
 * moves the bytes into a shared state, opens the zip archive over them, then follows relationships
 * from the package to the workbook part and on to the sheet list, shared strings and styles.
 * Number formats are parsed once at that point into small patterns. Asking for a sheet's rows
 * inflates and parses that sheet anew, and each cell's text comes from the shared strings, its own
 * content, or its number run through the pattern its style names. Size limits are counted along
 * the way, and closing drops the archive, after which sheets can no longer be read.
 */
#include "imports/xlsx_workbook.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "imports/xml_document.hpp"
#include "imports/zip_archive.hpp"

namespace quorvel::imports::xlsx {

namespace {

// Also the size below which State::read() does not judge a part's compression ratio.
constexpr std::size_t kMiB = 1u << 20;
// Excel's own bound on the length of a number format code.
constexpr std::size_t kMaxFormatCharacters = 255;

// Names and values from the file as they appear in an error: cut short, as they may be huge.
std::string clip(std::string_view text) {
  // The byte at `cut` exists because longer text is all that gets past the next line. With a
  // three-byte character at bytes 79 to 81, byte 80 is a continuation byte, so the cut moves back
  // to 79 and the character is dropped whole.
  std::size_t cut = 80;
  if (text.size() <= cut) return std::string(text);
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
  return std::string(text.substr(0, cut)) + "...";
}

// ---------------------------------------------------------------------------------------------
// XML helpers. Writers differ in namespace prefixes ("x:row" and "row"), so elements are matched
// by their local names (xml::Element::child and forEachChild), and so are attributes that carry a
// prefix ("r:id").

using xml::Element;

// An attribute's value, empty when the element has no such attribute.
std::string_view value(Element element, std::string_view name) { return element.attribute(name).value_or(""); }

// An attribute's value as an integer, read as far as it goes: leading spaces and a sign, then
// decimal digits (or hexadecimal after "0x"); beyond the type's range it stops at the bound, and
// without digits it is 0. `missing` when the element has no such attribute.
template <typename T>
T integer(Element element, std::string_view name, T missing) {
  // Unlike parseDouble(), this accepts trailing junk: "12abc" is 12 and "abc" is 0. Callers that
  // must refuse such text have to check the result, as rows() does by refusing row number 0.
  auto attribute = element.attribute(name);
  if (!attribute) return missing;
  std::string_view text = *attribute;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // A bare "0x" has no digits after it, so it stays in base 10 and reads as 0.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  unsigned long long magnitude = 0;
  // Parsing into an unsigned type means that a second sign, as in "--5", is refused and gives 0;
  // the one permitted sign was taken off above.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (ec == std::errc::invalid_argument) return 0;
  const bool tooLarge = ec == std::errc::result_out_of_range;
  if (negative) {
    if constexpr (std::is_unsigned_v<T>) {
      // A negative number clamps to the lowest value of an unsigned type.
      return 0;
    } else {
      // The lowest value cannot be negated within T, so it is moved up by one first: for a 32-bit
      // int, -(-2147483648 + 1) + 1 gives 2147483648.
      constexpr auto lowest = static_cast<unsigned long long>(-(std::numeric_limits<T>::min() + 1)) + 1;
      // Any magnitude that reaches the cast is below `lowest`, so it fits T and can be negated
      // without overflow.
      return tooLarge || magnitude >= lowest ? std::numeric_limits<T>::min() : static_cast<T>(-static_cast<T>(magnitude));
    }
  }
  // For a 32-bit unsigned, "4294967296" comes back as 4294967295 instead of wrapping to 0, so a
  // huge style index stays out of range in cellText() rather than naming the first style.
  constexpr auto highest = static_cast<unsigned long long>(std::numeric_limits<T>::max());
  return tooLarge || magnitude > highest ? std::numeric_limits<T>::max() : static_cast<T>(magnitude);
}

// The document of a part. The reader replaces only the five predefined entities and character
// references; a DOCTYPE and its entity declarations are skipped, never expanded. Texts of
// whitespace only are kept where they may be a cell's text.
Result<xml::Document> parseXml(std::string text, std::string_view part, bool cellTexts) {
  // Sheets and shared strings ask for whitespace texts to be kept, as a cell may hold nothing but
  // spaces; for relationships, styles and the workbook part they are only indentation.
  xml::Limits limits;
  limits.keepWhitespaceText = cellTexts;
  auto document = xml::Document::parse(std::move(text), limits);
  if (!document) return fail("part {} is not valid XML: {}", clip(part), document.error().message);
  if (!document->root()) return fail("part {} has no content", clip(part));
  return document;
}

// The text of a string item (<si> or <is>): its plain text, or its rich-text runs joined;
// phonetic runs (<rPh>) are not displayed and are left out.
std::string stringItemText(Element item) {
  // Only direct children are looked at, so the <t> inside a phonetic run is never reached. A run
  // contributes its <t> and its formatting is passed over.
  std::string text;
  for (Element c = item.firstChild(); c; c = c.nextSibling()) {
    std::string_view name = c.localName();
    if (name == "t") {
      text += c.text();
    } else if (name == "r") {
      text += c.child("t").text();
    }
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Part names inside the archive.

// Resolves a relationship target against the folder of the part that names it.
std::string resolvePart(std::string_view sourceFolder, std::string_view target) {
  // Folder and target are pushed onto one list of segments. From "xl", "worksheets/sheet1.xml"
  // becomes "xl/worksheets/sheet1.xml" and "../docs/a.xml" becomes "docs/a.xml".
  std::vector<std::string> segments;
  auto push = [&](std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      std::string_view segment = path.substr(start, end - start);
      if (segment == "..") {
        // A ".." with nothing left to remove is ignored, so a resolved name cannot climb above the
        // archive's root.
        if (!segments.empty()) segments.pop_back();
      } else if (!segment.empty() && segment != ".") {
        segments.emplace_back(segment);
      }
      start = end + 1;
    }
  };
  // A target with a leading slash counts from the archive's root, so the source folder is left
  // out.
  if (!target.starts_with('/')) push(sourceFolder);
  push(target);
  std::string joined;
  for (const auto& s : segments) {
    if (!joined.empty()) joined += '/';
    joined += s;
  }
  return joined;
}

// "xl/workbook.xml" gives "xl"; a part at the root gives empty text.
std::string_view folderOf(std::string_view part) {
  auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : part.substr(0, slash);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". An empty part name gives "_rels/.rels",
// the relationships of the package itself, which is how load() finds its starting point.
std::string relsPartOf(std::string_view part) {
  std::string folder(folderOf(part));
  std::string_view file = part.substr(part.rfind('/') == std::string_view::npos ? 0 : part.rfind('/') + 1);
  return (folder.empty() ? std::string() : folder + "/") + "_rels/" + std::string(file) + ".rels";
}

// Keeping only the end of the type URI lets the transitional and strict forms of the format, whose
// URIs differ in their earlier segments, match the same names.
struct Relationship {
  std::string id;
  std::string type;  // the last segment of the type URI: "worksheet", "sharedStrings", ...
  std::string part;  // resolved part name
};

// ---------------------------------------------------------------------------------------------
// Cell references ("C7").

struct CellRef {
  std::size_t row;     // from 0
  std::size_t column;  // from 0
  // False for a reference of letters alone, such as "C"; `row` is then 0 and means nothing.
  bool hasRow;
};

// Reads letters, then an optional row number, and refuses anything left over. "C7" gives column 2
// and row 6, both counted from 0.
std::optional<CellRef> parseCellRef(std::string_view ref, const Limits& limits) {
  std::size_t i = 0, column = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    // Column letters count in base 26 without a zero: "Z" is 26 and "AA" is 1 * 26 + 1 = 27.
    // Setting bit 0x20 folds upper case to lower.
    column = column * 26 + static_cast<std::size_t>((ref[i] | 0x20) - 'a' + 1);
    // A fourth letter is refused at once, which also keeps `column` far from overflow.
    if (++i > 3) return std::nullopt;
  }
  if (i == 0 || column > limits.maxColumns) return std::nullopt;
  std::size_t row = 0;
  if (i == ref.size()) return CellRef{0, column - 1, false};
  auto [end, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
  // Row numbers in a file start at 1, so "C0" is refused, as are "C7x" and a number too large for
  // the type.
  if (ec != std::errc{} || end != ref.data() + ref.size() || row == 0 || row > limits.maxRows) return std::nullopt;
  return CellRef{row - 1, column - 1, true};
}

// The whole text must be a number once outer white space is gone; "12 h" gives nothing, and
// cellText() then shows the raw text. The decimal point is a dot whatever the locale.
std::optional<double> parseDouble(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  // std::from_chars takes a minus sign but not a plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  // This also accepts "inf" and "nan", so callers have to expect values that are not finite.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// ---------------------------------------------------------------------------------------------
// Number formats.

// Characters of UTF-8 text: its bytes other than continuation bytes.
std::size_t characterCount(std::string_view text) {
  // A euro sign takes three bytes, two of them continuation bytes, and so counts as one character.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Stands in wherever no pattern applies: General cells, fraction formats, dates out of range and
// numbers too large to write out.
std::string generalNumber(double value) {
  if (!std::isfinite(value)) return fmt::format("{}", value);
  // Negative zero compares equal to 0 too, so it is shown without a sign.
  if (value == 0) return "0";
  // Excel keeps 15 significant digits; this drops the binary noise of values like 12.4.
  std::string text = fmt::format("{:.15g}", value);
  return text;
}

// Cuts a format code at the semicolons that are really separators, not those inside quotes or
// brackets or right after an escape. The result has at least one section, even for empty text, and
// applyNumberFormat() relies on that when it takes the first.
std::vector<std::string_view> splitSections(std::string_view code) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  bool quoted = false, bracket = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (quoted) {
      if (c == '"') quoted = false;
    } else if (bracket) {
      if (c == ']') bracket = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      bracket = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      // These three characters claim the one after them, so that one is stepped over and cannot
      // open a quote or end a section.
      ++i;
    } else if (c == ';') {
      sections.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(code.substr(start));
  return sections;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20) || x == y;
         });
}

// ASCII only and independent of the locale; bytes of longer UTF-8 characters pass through
// unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// "[h]", "[hh]" and "[ss]" ask for elapsed time: one letter, repeated. "[Red]" fails on its first
// letter and "[hm]" because its letters differ.
bool isElapsedBracket(std::string_view inside) {
  if (inside.empty()) return false;
  char first = lower(inside[0]);
  if (first != 'h' && first != 'm' && first != 's') return false;
  return std::all_of(inside.begin(), inside.end(), [&](char c) { return lower(c) == first; });
}

// A format is a date or time format when it uses d, m, y, h or s outside quoted text, escapes
// and bracketed colours or locales.
bool isDateFormat(std::string_view code) {
  // The first unquoted date letter settles it. In "0.00 \"days\"" the d, y and s sit inside quotes
  // and are jumped over, so the code stays numeric.
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      auto end = code.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      auto end = code.find(']', i + 1);
      if (end == std::string_view::npos) return false;
      // An elapsed time such as "[h]" is the one bracket that makes a format a time; the letters
      // of a colour like "[Red]" must not count, although it holds a d.
      if (isElapsedBracket(code.substr(i + 1, end - i - 1))) return true;
      i = end;
    } else {
      char l = lower(c);
      if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's') return true;
    }
  }
  return false;
}

// A day of 0 is possible: formatDate() uses it for serial 0.
struct Civil {
  std::int64_t year;
  int month, day;
};

// Days since 1970-01-01 to the proleptic Gregorian date.
Civil civilFromDays(std::int64_t z) {
  // Moves day 0 to 1 March of year 0, so that a leap day falls at the end of a counted year. Day 0
  // of the Unix count becomes 719468: era 4, year of era 369 and day of year 306, which comes out
  // as 1 January 1970.
  z += 719468;
  // An era is 400 years, or 146097 days. Division truncates toward zero, so negative days are
  // shifted first to round down.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March = 0 here. January and February come out as 10 and 11, which
  // belong to the counted year before, hence the year added in the return.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), static_cast<int>(m), static_cast<int>(d)};
}

constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                      "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

// An "m" cannot be told apart while scanning, so one kind covers both meanings and Token::minute
// decides between them afterwards.
enum class TokenKind { Literal, Year, MonthOrMinute, Day, Hour, Second, AmPm, AP, Fraction, Elapsed };
struct Token {
  TokenKind kind;
  std::string text;  // literal text, or the placeholder as written
  int count = 0;
  bool minute = false;
};

// Works in two passes: the first cuts the code into placeholders and literal text, the second
// decides which "m" tokens are minutes, since that depends on tokens on both sides.
std::vector<Token> tokenizeDate(std::string_view code) {
  std::vector<Token> tokens;
  // Neighbouring literal pieces are merged into one token.
  auto literal = [&](std::string_view text) {
    if (!tokens.empty() && tokens.back().kind == TokenKind::Literal) {
      tokens.back().text += text;
    } else {
      tokens.push_back({TokenKind::Literal, std::string(text)});
    }
  };
  for (std::size_t i = 0; i < code.size();) {
    char c = code[i];
    char l = lower(c);
    if (c == '"') {
      auto end = code.find('"', i + 1);
      // An unclosed quote runs to the end of the code.
      if (end == std::string_view::npos) end = code.size();
      literal(code.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '\\') {
      if (i + 1 < code.size()) literal(code.substr(i + 1, 1));
      i += 2;
    } else if (c == '_') {
      // "_x" leaves a gap as wide as x; in plain text a single space stands for it. "*x" fills the
      // cell's width with x and is dropped below.
      literal(" ");
      i += 2;
    } else if (c == '*') {
      i += 2;
    } else if (c == '[') {
      auto end = code.find(']', i + 1);
      if (end == std::string_view::npos) end = code.size();
      std::string_view inside = code.substr(i + 1, end - i - 1);
      if (isElapsedBracket(inside)) {
        // The number of letters becomes the least number of digits: "[hh]" shows 5 hours as "05".
        tokens.push_back({TokenKind::Elapsed, std::string(1, lower(inside[0])), static_cast<int>(inside.size())});
      }
      // Other brackets, such as colours and locales, leave no text in a date.
      i = end + 1;
    } else if (code.substr(i).size() >= 5 && equalsIgnoreCase(code.substr(i, 5), "am/pm")) {
      // Taken as a unit before single letters are looked at; otherwise its m's would be read as
      // months or minutes.
      tokens.push_back({TokenKind::AmPm, std::string(code.substr(i, 5))});
      i += 5;
    } else if (code.substr(i).size() >= 3 && equalsIgnoreCase(code.substr(i, 3), "a/p")) {
      tokens.push_back({TokenKind::AP, std::string(code.substr(i, 3))});
      i += 3;
    } else if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's') {
      std::size_t j = i;
      while (j < code.size() && lower(code[j]) == l) ++j;
      int count = static_cast<int>(j - i);
      TokenKind kind = l == 'y'             ? TokenKind::Year
                       : l == 'm'           ? TokenKind::MonthOrMinute
                       : l == 'd'           ? TokenKind::Day
                       : l == 'h'           ? TokenKind::Hour
                                            : TokenKind::Second;
      // A run of one letter is one placeholder, and its length picks the form: "d" is 5, "dd" is
      // 05, "ddd" a short weekday name.
      tokens.push_back({kind, std::string(code.substr(i, j - i)), count});
      i = j;
    } else if (c == '.' && i + 1 < code.size() && code[i + 1] == '0' && !tokens.empty() &&
               (tokens.back().kind == TokenKind::Second || tokens.back().kind == TokenKind::Elapsed)) {
      // A dot followed by zeros means fractions of a second only directly after seconds or an
      // elapsed time; elsewhere the dot is literal text.
      std::size_t j = i + 1;
      while (j < code.size() && code[j] == '0') ++j;
      tokens.push_back({TokenKind::Fraction, {}, static_cast<int>(j - i - 1)});
      i = j;
    } else {
      literal(code.substr(i, 1));
      ++i;
    }
  }
  // "m" means minutes right after an hour or right before a second.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // Three or more letters always mean a month. In "m/d/yyyy h:mm" the first m has a day as its
    // nearest placeholder and stays a month, while the second follows an hour and becomes minutes.
    if (tokens[i].kind != TokenKind::MonthOrMinute || tokens[i].count > 2) continue;
    for (std::size_t j = i; j-- > 0;) {
      if (tokens[j].kind == TokenKind::Literal) continue;
      if (tokens[j].kind == TokenKind::Hour || (tokens[j].kind == TokenKind::Elapsed && tokens[j].text == "h"))
        tokens[i].minute = true;
      break;
    }
    for (std::size_t j = i + 1; j < tokens.size(); ++j) {
      if (tokens[j].kind == TokenKind::Literal) continue;
      if (tokens[j].kind == TokenKind::Second || (tokens[j].kind == TokenKind::Elapsed && tokens[j].text == "s"))
        tokens[i].minute = true;
      break;
    }
  }
  return tokens;
}

// A date or time section read once: its placeholders in order, each with the length of the
// literal text shown before it. Literal texts are kept together, whatever follows the last
// placeholder at their end, so that a section takes a few bytes for each placeholder.
struct DatePart {
  TokenKind kind;
  bool minute = false;
  // Filled from the first letter of whatever placeholder it is, but read only for Elapsed.
  char unit = 0;  // of an elapsed time: 'h', 'm' or 's'
  std::uint32_t count = 0;
  std::uint32_t literalBefore = 0;
};

// For "m/d/yyyy" the literals are "//" and the three parts have literal lengths 0, 1 and 1 before
// them. formatDate() walks both side by side, so the lengths must never add up to more than the
// literals hold.
struct DatePattern {
  std::vector<DatePart> parts;
  std::string literals;
  int fractionDigits = 0;  // of the seconds, at most 3
  bool twelveHour = false;
};

DatePattern parseDate(std::string_view code) {
  DatePattern pattern;
  // Bytes of literal text gathered since the last placeholder; the next one takes them as its
  // `literalBefore`.
  std::uint32_t pending = 0;
  for (const Token& t : tokenizeDate(code)) {
    if (t.kind == TokenKind::Literal) {
      pattern.literals += t.text;
      pending += static_cast<std::uint32_t>(t.text.size());
      continue;
    }
    pattern.parts.push_back({t.kind, t.minute, t.text.empty() ? '\0' : t.text[0], static_cast<std::uint32_t>(t.count), pending});
    pending = 0;
    if (t.kind == TokenKind::Fraction) pattern.fractionDigits = std::max(pattern.fractionDigits, std::min(t.count, 3));
    // One AM/PM marker anywhere switches all hours of the section to the 12-hour clock, including
    // those written before it, so it has to be known before formatting starts.
    if (t.kind == TokenKind::AmPm || t.kind == TokenKind::AP) pattern.twelveHour = true;
  }
  pattern.parts.shrink_to_fit();
  return pattern;
}

std::string formatDate(double value, const DatePattern& pattern, bool date1904) {
  // Beyond 31 December 9999 (or before the epoch) Excel shows no date.
  if (!(value >= 0) || value >= (date1904 ? 2957003.0 : 2958466.0)) return generalNumber(value);
  // The value is rounded once to the smallest unit shown, before it is split into day and time, so
  // that a carry reaches each field: 23:59:59.7 without fraction digits becomes 0:00:00 of the
  // next day, not 23:59:60.
  const int fractionDigits = pattern.fractionDigits;
  const double unitsPerSecond = std::pow(10.0, fractionDigits);
  auto totalUnits = static_cast<std::int64_t>(std::llround(value * 86400.0 * unitsPerSecond));
  const auto perDay = static_cast<std::int64_t>(86400 * unitsPerSecond);
  // With no fraction digits, 1.5 becomes 129600 units, at 86400 a day: serial day 1 and 43200
  // seconds, which is noon.
  std::int64_t serialDay = totalUnits / perDay;
  std::int64_t dayUnits = totalUnits % perDay;
  const auto perSecond = static_cast<std::int64_t>(unitsPerSecond);
  std::int64_t secondsOfDay = dayUnits / perSecond;
  std::int64_t fraction = dayUnits % perSecond;

  Civil date{};
  std::int64_t weekdayDays = 0;  // days since 1970-01-01 for the weekday
  if (date1904) {
    std::int64_t days = serialDay + (-24107);  // 1904-01-01 is day -24107 of the Unix count
    date = civilFromDays(days);
    weekdayDays = days;
  } else if (serialDay == 60) {
    // Serial 60 has to be written out by hand, because the conversion from a day count can never
    // yield this date.
    date = {1900, 2, 29};  // the day that the 1900 system counts but the calendar never had
    weekdayDays = -25509;  // shown as a Wednesday, the day after 28 February 1900
  } else {
    // The day that never was shifts the count by one from serial 61 on. Serial 1 is day -25567, 1
    // January 1900; serial 61 is day -25508, 1 March 1900; serial 45292 is day 19723, 1 January
    // 2024.
    std::int64_t days = serialDay + (serialDay < 60 ? -25568 : -25569);  // from 1899-12-31 / 1899-12-30
    date = civilFromDays(days);
    weekdayDays = days;
    // A time without a date has serial day 0, which is shown as January 0, 1900.
    if (serialDay == 0) date = {1900, 1, 0};
  }
  // The remainder of a negative day count is negative, so 7 is added before the Thursday offset of
  // 4. Day 19723 leaves 4, and (4 + 7 + 4) % 7 = 1 is a Monday.
  int weekday = static_cast<int>(((weekdayDays % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday

  int hour = static_cast<int>(secondsOfDay / 3600), minute = static_cast<int>(secondsOfDay / 60 % 60),
      second = static_cast<int>(secondsOfDay % 60);
  const bool twelveHour = pattern.twelveHour;

  std::string out;
  // Position in the literals: each part copies the text before it and moves on, and what is left
  // after the last part is appended at the end.
  std::size_t literal = 0;
  for (const DatePart& t : pattern.parts) {
    out.append(pattern.literals, literal, t.literalBefore);
    literal += t.literalBefore;
    switch (t.kind) {
      // parseDate() turns literal tokens into text, so no part has this kind; the case keeps the
      // switch complete.
      case TokenKind::Literal:
        break;
      case TokenKind::Year:
        if (t.count <= 2) {
          out += fmt::format("{:02}", static_cast<int>(date.year % 100));
        } else {
          out += fmt::format("{:04}", date.year);
        }
        break;
      case TokenKind::MonthOrMinute:
        if (t.minute) {
          out += t.count >= 2 ? fmt::format("{:02}", minute) : fmt::format("{}", minute);
        } else if (t.count == 1) {
          out += fmt::format("{}", date.month);
        } else if (t.count == 2) {
          out += fmt::format("{:02}", date.month);
        } else if (t.count == 3) {
          out += kMonths[date.month - 1].substr(0, 3);
        } else if (t.count == 5) {
          // Five letters show the initial alone, "J" for January; four, or more than five, show
          // the full name.
          out += kMonths[date.month - 1].substr(0, 1);
        } else {
          out += kMonths[date.month - 1];
        }
        break;
      case TokenKind::Day:
        if (t.count == 1) {
          out += fmt::format("{}", date.day);
        } else if (t.count == 2) {
          out += fmt::format("{:02}", date.day);
        } else if (t.count == 3) {
          out += kWeekdays[weekday].substr(0, 3);
        } else {
          out += kWeekdays[weekday];
        }
        break;
      case TokenKind::Hour: {
        int h = hour;
        // On the 12-hour clock both 0 and 12 are shown as 12, and 13 as 1.
        if (twelveHour) h = hour % 12 == 0 ? 12 : hour % 12;
        out += t.count >= 2 ? fmt::format("{:02}", h) : fmt::format("{}", h);
        break;
      }
      case TokenKind::Second:
        out += t.count >= 2 ? fmt::format("{:02}", second) : fmt::format("{}", second);
        break;
      case TokenKind::AmPm:
        out += hour < 12 ? "AM" : "PM";
        break;
      case TokenKind::AP:
        out += hour < 12 ? "A" : "P";
        break;
      case TokenKind::Fraction:
        if (t.count > 0) {
          // Leading zeros count: 5 thousandths must be shown as "005" before the text is cut to
          // the digits this placeholder asks for.
          std::string digits = fmt::format("{:0{}}", fraction, fractionDigits);
          out += '.';
          out += digits.substr(0, std::min<std::size_t>(t.count, static_cast<std::size_t>(fractionDigits)));
        }
        break;
      case TokenKind::Elapsed: {
        // Elapsed time counts whole days too: 1.5 under "[h]:mm:ss" is 129600 seconds, shown as
        // "36:00:00". Only the bracketed unit runs on; minutes and seconds without brackets stay
        // those of the clock.
        std::int64_t total = serialDay * 86400 + secondsOfDay;
        std::int64_t amount = t.unit == 'h' ? total / 3600 : t.unit == 'm' ? total / 60 : total;
        out += fmt::format("{:0{}}", amount, t.count);
        break;
      }
    }
  }
  out.append(pattern.literals, literal);
  return out;
}

// A numeric section read once: literal text around one number written with the section's
// decimals, grouping, percent and exponent.
struct NumberPattern {
  // When this is set the other fields are left at their defaults and are not read.
  bool asGeneral = false;  // a fraction ("# ?/?"), shown as a general number
  bool textOnly = false;   // no placeholder: the text alone is shown
  std::string prefix, suffix;
  std::string fractionPattern;  // its placeholders after the decimal point, at most 30
  bool inFraction = false, inExponent = false, grouping = false, percent = false;
  // `scaleCommas` counts the commas after the last integer placeholder, each dividing the number
  // by 1000. The two minimums count the "0" placeholders, which show a digit even where "#" would
  // show none.
  int scaleCommas = 0, minDecimals = 0, minIntegerDigits = 0;
};

// Scans the code once, putting text before the first placeholder into the prefix and text after it
// into the suffix. "#,##0.00" ends with grouping on, one integer digit at least, and two decimals,
// both required.
NumberPattern parsePlainNumber(std::string_view code) {
  NumberPattern p;
  // Exponent digits are collected apart so that they count neither as integer digits nor as
  // decimals.
  std::string integerPattern, exponentPattern;
  bool inNumber = false, afterNumber = false, sawPlaceholder = false;
  auto text = [&](std::string_view piece) {
    // Text after a placeholder ends the number, so later digit characters of the code are treated
    // as text.
    if (sawPlaceholder) {
      afterNumber = true;
      p.suffix += piece;
    } else {
      p.prefix += piece;
    }
  };
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      auto end = code.find('"', i + 1);
      if (end == std::string_view::npos) end = code.size();
      text(code.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '\\') {
      if (i + 1 < code.size()) text(code.substr(i + 1, 1));
      ++i;
    } else if (c == '_') {
      text(" ");
      ++i;
    } else if (c == '*') {
      ++i;
    } else if (c == '[') {
      auto end = code.find(']', i + 1);
      if (end == std::string_view::npos) end = code.size();
      std::string_view inside = code.substr(i + 1, end - i - 1);
      if (inside.starts_with("$")) {  // a currency and locale: "[$€-407]"
        auto dash = inside.find('-');
        // Only the symbol between "$" and the dash is shown: "[$€-407]" gives "€", and "[$-409]"
        // gives nothing. Other brackets, such as colours, add no text.
        text(inside.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1));
      }
      i = end;
    } else if ((c == '0' || c == '#' || c == '?') && !afterNumber) {
      sawPlaceholder = inNumber = true;
      // A comma's meaning depends on what follows. In "#,##0" another placeholder comes, so it
      // groups; in "0,," none does, so the count stays at 2 and the number is shown in millions.
      if (p.scaleCommas > 0) {  // commas between placeholders group thousands
        p.grouping = true;
        p.scaleCommas = 0;
      }
      (p.inExponent ? exponentPattern : p.inFraction ? p.fractionPattern : integerPattern) += c;
    } else if (c == '.' && !afterNumber && !p.inFraction && !p.inExponent) {
      // The point starts the number on its own, so ".00" is a valid pattern with no integer
      // placeholders.
      sawPlaceholder = inNumber = p.inFraction = true;
    } else if (c == ',' && inNumber && !afterNumber && !p.inFraction && !p.inExponent) {
      ++p.scaleCommas;
    } else if ((c == 'E' || c == 'e') && inNumber && !afterNumber && i + 1 < code.size() &&
               (code[i + 1] == '+' || code[i + 1] == '-')) {
      // Both the letter and its sign are consumed here, so neither ends up in the suffix.
      p.inExponent = true;
      ++i;
    } else if (c == '/' && inNumber) {
      // A fresh pattern is returned so that nothing gathered so far, such as a prefix, is left in
      // it.
      NumberPattern fraction;
      fraction.asGeneral = true;
      return fraction;
    } else {
      // The sign is kept as text where it stands and also scales the value by 100.
      if (c == '%') p.percent = true;
      if (inNumber) afterNumber = true;
      text(code.substr(i, 1));
    }
  }
  p.textOnly = !sawPlaceholder;
  // Excel shows at most 30 decimals; longer patterns are cut there.
  if (p.fractionPattern.size() > 30) p.fractionPattern.resize(30);
  // "0.0##" allows three decimals but requires only one.
  p.minDecimals = static_cast<int>(std::count(p.fractionPattern.begin(), p.fractionPattern.end(), '0'));
  p.minIntegerDigits = static_cast<int>(std::count(integerPattern.begin(), integerPattern.end(), '0'));
  return p;
}

// `withSign` is false when the section was chosen for negative numbers, since such a section shows
// the minus in its own way, for instance with parentheses.
std::string formatPlainNumber(double value, const NumberPattern& p, bool withSign) {
  if (p.asGeneral) return (withSign && value < 0 ? "-" : "") + generalNumber(std::fabs(value));
  // Without a placeholder the value plays no part in what is shown.
  if (p.textOnly) return p.prefix + p.suffix;

  double magnitude = std::fabs(value);
  // Scaling comes before rounding, so the decimals apply to the number as shown: 0.125 under
  // "0.0%" is "12.5%".
  if (p.percent) magnitude *= 100;
  for (int i = 0; i < p.scaleCommas; ++i) magnitude /= 1000;
  const int decimals = static_cast<int>(p.fractionPattern.size());

  std::string number;
  if (p.inExponent) {
    number = fmt::format("{:.{}E}", magnitude, decimals);
  } else {
    // Written out in full, such a number would run to more than 300 digits.
    if (magnitude >= 1e300) return generalNumber(value);
    std::string fixed = fmt::format("{:.{}f}", magnitude, decimals);
    auto point = fixed.find('.');
    std::string integer = fixed.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : fixed.substr(point + 1);
    // Optional decimals ('#', '?') drop trailing zeros; '?' keeps their room as spaces.
    for (auto i = std::min(static_cast<std::size_t>(decimals), fraction.size());
         i > static_cast<std::size_t>(p.minDecimals) && fraction[i - 1] == '0'; --i) {
      // Goes from the last decimal backwards and stops at a digit other than 0 or at the required
      // decimals. 1.5 under "0.0##" starts as "500" after the point and loses two zeros, giving
      // "1.5".
      if (p.fractionPattern[i - 1] == '?') {
        fraction[i - 1] = ' ';
      } else {
        fraction.erase(i - 1, 1);
      }
    }
    // "#.00" shows 0.5 as ".50", without a leading zero.
    if (integer == "0" && p.minIntegerDigits == 0) integer.clear();
    // Padded and grouped in one pass each: a long pattern costs its length, not its square.
    const auto minDigits = static_cast<std::size_t>(p.minIntegerDigits);
    // "000" shows 7 as "007". Padding comes before grouping so that the added zeros are grouped as
    // well.
    if (integer.size() < minDigits) integer.insert(0, minDigits - integer.size(), '0');
    if (p.grouping && integer.size() > 3) {
      std::string grouped;
      grouped.reserve(integer.size() + integer.size() / 3);
      // The first group takes what is left over from threes: "1234567" has a lead of 1 and becomes
      // "1,234,567", while six digits have a lead of 3. The lead is never 0, so no comma comes
      // first.
      const std::size_t lead = integer.size() % 3 == 0 ? 3 : integer.size() % 3;
      grouped.append(integer, 0, lead);
      for (std::size_t at = lead; at < integer.size(); at += 3) {
        grouped += ',';
        grouped.append(integer, at, 3);
      }
      integer = std::move(grouped);
    }
    number = integer;
    if (p.inFraction) number += "." + fraction;
  }
  // The sign depends on the digits shown, not on the value: -0.001 under "0.00" is "0.00", not
  // "-0.00". It goes before the prefix, so -5 under "$0.00" is "-$5.00".
  bool negative = withSign && value < 0 && number.find_first_not_of("0.,E+- ") != std::string::npos;
  return (negative ? "-" : "") + p.prefix + number + p.suffix;
}

// A number format code read once: the sections that choose by the value's sign (positive, negative,
// zero), each General (or text, "@"), a date or time, or numeric.
struct FormatSection {
  // In "0.00;" the second section is empty and so not written; negative numbers then fall back to
  // the first section, with a minus sign.
  bool written = false;  // the code gives something for it
  std::variant<std::monostate, DatePattern, NumberPattern> pattern;
};

struct NumberFormat {
  // When true, `sections` is empty and must not be indexed.
  bool general = true;
  std::vector<FormatSection> sections;  // the first three: later ones are never used
};

// Empty text counts as General, and that is also what builtinNumberFormat() answers for an id it
// has no code for.
NumberFormat parseNumberFormat(std::string_view code) {
  NumberFormat format;
  if (code.empty() || equalsIgnoreCase(code, "General")) return format;
  format.general = false;
  std::vector<std::string_view> sections = splitSections(code);
  if (sections.size() > 3) sections.resize(3);
  for (std::string_view section : sections) {
    FormatSection& parsed = format.sections.emplace_back();
    parsed.written = !section.empty();
    // These sections keep an empty pattern, for which applyNumberFormat() shows a general number.
    if (equalsIgnoreCase(section, "General") || section == "@" || section.empty()) continue;
    // Decided for each section by itself, so one code can mix date and numeric sections.
    if (isDateFormat(section)) {
      parsed.pattern = parseDate(section);
    } else {
      parsed.pattern = parsePlainNumber(section);
    }
  }
  return format;
}

// Picks the section by the value's sign and hands the value to its pattern. Under
// "#,##0.00;(#,##0.00)", -1234.5 takes the second section without a sign and becomes "(1,234.50)".
std::string applyNumberFormat(double value, const NumberFormat& format, bool date1904) {
  if (!std::isfinite(value) || format.general) return generalNumber(value);
  const FormatSection* section = &format.sections[0];
  bool withSign = true;
  if (value < 0 && format.sections.size() >= 2 && format.sections[1].written) {
    section = &format.sections[1];
    withSign = false;
  } else if (value == 0 && format.sections.size() >= 3 && format.sections[2].written) {
    section = &format.sections[2];
  }
  // A negative value has no date; formatDate() then answers a general number.
  if (const auto* date = std::get_if<DatePattern>(&section->pattern)) return formatDate(value, *date, date1904);
  if (const auto* number = std::get_if<NumberPattern>(&section->pattern))
    return formatPlainNumber(value, *number, withSign);
  return !withSign && value < 0 ? generalNumber(-value) : generalNumber(value);
}

}  // namespace

// Files name these formats by id without writing out their codes. loadStyles() asks here only when
// the file defines no format of its own under the id.
std::string_view builtinNumberFormat(int id) {
  switch (id) {
    case 0: return "General";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# ?" "?/?" "?";
    case 14: return "m/d/yyyy";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "m/d/yyyy h:mm";
    case 37: return "#,##0 ;(#,##0)";
    case 38: return "#,##0 ;[Red](#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;[Red](#,##0.00)";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mmss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return {};
  }
}

// Parses the code on each call. Cells go through the patterns kept in State instead.
std::string formatNumber(double value, std::string_view formatCode, bool date1904) {
  return applyNumberFormat(value, parseNumberFormat(formatCode), date1904);
}

// Held by pointer, so its address, and with it the address of `bytes`, stays the same when a
// Workbook is moved; the archive depends on that.
struct Workbook::State {
  std::string bytes;
  std::optional<zip::Archive> archive;  // reads `bytes`; none once closed
  Limits limits;
  // Total over all parts read so far, never reset, so reading one sheet twice counts it twice. It
  // changes inside const calls, so two threads must not read from one workbook at once without a
  // lock.
  mutable std::size_t inflated = 0;
  std::vector<std::string> sheetNames;
  // Runs parallel to `sheetNames`; an empty entry marks a sheet whose relationship was not found.
  std::vector<std::string> sheetParts;
  std::vector<std::string> sharedStrings;
  // The number formats that cell formats name, each read once however many cell formats name it,
  // and for each cell format (cellXfs) the index of its number format.
  std::vector<NumberFormat> numberFormats;
  std::vector<std::uint32_t> cellFormats;
  bool date1904 = false;

  // A part's bytes, or nothing when the archive has no such part.
  Result<std::optional<std::string>> read(const std::string& part) const {
    if (!archive) return fail("the workbook is closed");
    const zip::Entry* entry = archive->find(part);
    if (entry == nullptr) return std::optional<std::string>{};
    // At least 1, as it is the divisor of the ratio below.
    const std::uint64_t compressed = std::max<std::uint64_t>(entry->compressedSize, 1);
    std::string content;
    // The limits are tested on the bytes that actually arrive, chunk by chunk, not on a size
    // stated in the archive.
    auto read = archive->inflate(*entry, [&](std::string_view chunk) -> Result<void> {
      content.append(chunk);
      inflated += chunk.size();
      if (content.size() > limits.maxEntryBytes)
        return fail("part {} inflates to more than {} MiB", clip(part), limits.maxEntryBytes / kMiB);
      if (inflated > limits.maxInflatedBytes)
        return fail("the workbook inflates to more than {} MiB", limits.maxInflatedBytes / kMiB);
      // Small parts are exempt because short repetitive XML can compress extremely well. The
      // division drops the remainder: with a limit of 100, a part of 20000 compressed bytes fails
      // from 2020000 bytes on.
      if (content.size() > kMiB && content.size() / compressed > limits.maxRatio)
        return fail("part {} inflates more than {} times its compressed size", clip(part), limits.maxRatio);
      return {};
    });
    if (!read) return std::unexpected(read.error());
    return std::optional<std::string>(std::move(content));
  }

  // A part's document, or nothing when the archive has no such part.
  Result<std::optional<xml::Document>> readXml(const std::string& part, bool cellTexts = false) const {
    auto content = read(part);
    if (!content) return std::unexpected(content.error());
    // A part that is not there is no error at this level. relationships() then answers an empty
    // list and the strings and styles are skipped, while load() and rows() turn it into a failure.
    if (!*content) return std::optional<xml::Document>{};
    auto document = parseXml(std::move(**content), part, cellTexts);
    if (!document) return std::unexpected(document.error());
    return std::optional<xml::Document>(std::move(*document));
  }

  Result<std::vector<Relationship>> relationships(const std::string& part) const {
    std::string relsPart = relsPartOf(part);
    auto doc = readXml(relsPart);
    if (!doc) return std::unexpected(doc.error());
    std::vector<Relationship> result;
    if (!*doc) return result;
    (*doc)->root().forEachChild("Relationship", [&](Element rel) {
      // An external target is an address outside the archive, not a part name, so it must not be
      // resolved as one.
      if (equalsIgnoreCase(value(rel, "TargetMode"), "External")) return;
      std::string_view type = value(rel, "Type");
      auto slash = type.rfind('/');
      result.push_back({std::string(value(rel, "Id")),
                        std::string(slash == std::string_view::npos ? type : type.substr(slash + 1)),
                        resolvePart(folderOf(part), value(rel, "Target"))});
    });
    return result;
  }

  // The workbook part comes first because its relationships name the strings, the styles and the
  // sheets. The sheets themselves are only listed here; their contents wait for rows().
  Result<void> load() {
    // The main part, named by the package relationships; "xl/workbook.xml" by convention.
    auto packageRels = relationships("");
    if (!packageRels) return std::unexpected(packageRels.error());
    std::string workbookPart = "xl/workbook.xml";
    for (const auto& rel : *packageRels)
      if (rel.type == "officeDocument") workbookPart = rel.part;
    auto doc = readXml(workbookPart);
    if (!doc) return std::unexpected(doc.error());
    if (!*doc) return fail("the archive holds no workbook ({} is missing)", clip(workbookPart));
    Element root = (*doc)->root();
    if (root.localName() != "workbook") return fail("part {} is not a workbook", clip(workbookPart));
    if (Element pr = root.child("workbookPr")) {
      std::string_view v = pr.attributeByLocalName("date1904").value_or("");
      // This flag moves each date in the workbook: serial 0 is 1 January 1904 when it is set.
      date1904 = v == "1" || equalsIgnoreCase(v, "true");
    }

    auto rels = relationships(workbookPart);
    if (!rels) return std::unexpected(rels.error());
    std::map<std::string, std::string, std::less<>> partById;
    std::string sharedStringsPart, stylesPart;
    for (const auto& rel : *rels) {
      partById[rel.id] = rel.part;
      if (rel.type == "sharedStrings") sharedStringsPart = rel.part;
      if (rel.type == "styles") stylesPart = rel.part;
    }
    root.child("sheets").forEachChild("sheet", [&](Element sheet) {
      auto found = partById.find(sheet.attributeByLocalName("id").value_or(""));
      sheetNames.emplace_back(value(sheet, "name"));
      // A sheet without a part still gets its entry, so that indexes keep matching the names;
      // rows() reports the failure if that sheet is asked for.
      sheetParts.push_back(found == partById.end() ? std::string() : found->second);
    });

    if (!sharedStringsPart.empty()) {
      auto loaded = loadSharedStrings(sharedStringsPart);
      if (!loaded) return loaded;
    }
    if (!stylesPart.empty()) {
      auto loaded = loadStyles(stylesPart);
      if (!loaded) return loaded;
    }
    return {};
  }

  Result<void> loadSharedStrings(const std::string& part) {
    auto doc = readXml(part, true);
    if (!doc) return std::unexpected(doc.error());
    if (!*doc) return {};
    // The callback cannot stop the walk, so the first failure is kept here and the remaining items
    // are passed over. loadStyles() and rows() work the same way.
    Result<void> outcome;
    (*doc)->root().forEachChild("si", [&](Element si) {
      if (!outcome) return;
      // Empty strings are stored too, since cells refer to strings by their position.
      sharedStrings.push_back(stringItemText(si));
      if (sharedStrings.back().size() > limits.maxCellBytes)
        outcome = fail("a shared string is longer than {} bytes", limits.maxCellBytes);
    });
    return outcome;
  }

  Result<void> loadStyles(const std::string& part) {
    auto doc = readXml(part);
    if (!doc) return std::unexpected(doc.error());
    if (!*doc) return {};
    Element root = (*doc)->root();
    // The codes stay in the document, which outlives this function; a later numFmt of one id
    // replaces an earlier one.
    std::map<int, std::string_view> custom;
    Result<void> outcome;
    root.child("numFmts").forEachChild("numFmt", [&](Element numFmt) {
      if (!outcome) return;
      // Without an id the code is filed under -1.
      const int id = integer(numFmt, "numFmtId", -1);
      std::string_view code = value(numFmt, "formatCode");
      // Checked before any parsing, which bounds the length of the patterns made from the file's
      // own codes.
      if (characterCount(code) > kMaxFormatCharacters) {
        outcome = fail("number format {} is longer than {} characters", id, kMaxFormatCharacters);
        return;
      }
      custom[id] = code;
    });
    if (!outcome) return outcome;
    // Each number format is read when a cell format first names it, once.
    std::map<int, std::uint32_t> indexById;
    root.child("cellXfs").forEachChild("xf", [&](Element xf) {
      const int id = integer(xf, "numFmtId", 0);
      // The index is the position that the format is about to take in `numberFormats`, so the push
      // below must follow directly. Two cell formats with id 14 share one entry.
      auto [at, added] = indexById.try_emplace(id, static_cast<std::uint32_t>(numberFormats.size()));
      if (added) {
        auto found = custom.find(id);
        // A code from the file wins over the built-in one of the same id.
        numberFormats.push_back(parseNumberFormat(found != custom.end() ? found->second : builtinNumberFormat(id)));
      }
      // One entry for each xf, in file order, because a cell's "s" attribute is a position in this
      // list.
      cellFormats.push_back(at->second);
    });
    return {};
  }

  // Relies on load() having filled the shared strings and formats. Empty text means that the cell
  // shows nothing, and rows() then leaves it out.
  Result<std::string> cellText(Element cell) const {
    std::string_view type = value(cell, "t");
    const std::string raw = cell.child("v").text();
    if (type == "s") {
      auto index = parseDouble(raw);
      // The index must be a whole number within the list. A "nan" slips past the range tests but
      // fails the last one, as it is unequal even to itself.
      if (!index || *index < 0 || *index >= static_cast<double>(sharedStrings.size()) || *index != std::floor(*index))
        return fail("cell {} names shared string \"{}\", which does not exist", clip(value(cell, "r")), clip(raw));
      return sharedStrings[static_cast<std::size_t>(*index)];
    }
    if (type == "inlineStr") return stringItemText(cell.child("is"));
    if (type == "b") return std::string(raw == "1" || equalsIgnoreCase(raw, "true") ? "TRUE" : raw.empty() ? "" : "FALSE");
    // Formula text, error values and ISO dates are shown as they are written in the file.
    if (type == "str" || type == "e" || type == "d") return std::string(raw);
    if (raw.empty()) return std::string();
    auto number = parseDouble(raw);
    if (!number) return std::string(raw);
    // A cell that names no style uses the first cell format, index 0.
    std::size_t style = integer(cell, "s", 0u);
    // Also the way taken when the workbook has no styles part, as the list is then empty.
    if (style >= cellFormats.size()) return generalNumber(*number);
    return applyNumberFormat(*number, numberFormats[cellFormats[style]], date1904);
  }
};

// The special members are defined in this file because std::unique_ptr needs the complete State to
// destroy it.
Workbook::Workbook(std::unique_ptr<State> state) : state_(std::move(state)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Result<Workbook> Workbook::open(std::string bytes, const Limits& limits) {
  auto state = std::make_unique<State>();
  // The bytes must be in their final place before the archive is opened over them.
  state->bytes = std::move(bytes);
  state->limits = limits;
  auto archive = zip::Archive::open(state->bytes);
  if (!archive) return std::unexpected(archive.error());
  state->archive = std::move(*archive);
  auto loaded = state->load();
  // On failure the state is destroyed here, so a caller never gets a half-loaded workbook.
  if (!loaded) return std::unexpected(loaded.error());
  return Workbook(std::move(state));
}

// Still works after close(), as the names were copied while loading. A moved-from Workbook has no
// state and must not be asked.
const std::vector<std::string>& Workbook::sheetNames() const { return state_->sheetNames; }

// Inflates and parses the sheet on each call and keeps nothing of it, so callers should hold on to
// the result.
Result<std::vector<SheetRow>> Workbook::rows(std::size_t sheet) const {
  const State& s = *state_;
  if (sheet >= s.sheetParts.size()) return fail("the workbook has no sheet {}", sheet + 1);
  if (s.sheetParts[sheet].empty()) return fail("sheet \"{}\" has no part in the archive", clip(s.sheetNames[sheet]));
  auto doc = s.readXml(s.sheetParts[sheet], true);
  if (!doc) return std::unexpected(doc.error());
  if (!*doc) return fail("sheet \"{}\" is missing from the archive", clip(s.sheetNames[sheet]));

  std::vector<SheetRow> rows;
  // Sum of the row widths, gaps included.
  std::size_t cells = 0;
  std::size_t textBytes = 0;
  std::size_t nextRow = 0;
  Result<void> outcome;
  // Only cells that show something are placed; rows and cells in between stay empty, so a row
  // ends at its last such cell and the sheet at its last such row.
  (*doc)->root().child("sheetData").forEachChild("row", [&](Element row) {
    if (!outcome) return;
    // A row without a number follows the one before it.
    std::size_t rowIndex = nextRow;
    if (auto r = row.attribute("r")) {
      std::size_t number = integer(row, "r", 0ull);
      // integer() answers 0 for text without digits, so "abc" is refused here too.
      if (number == 0 || number > s.limits.maxRows) {
        outcome = fail("row number \"{}\" is out of range", clip(*r));
        return;
      }
      rowIndex = number - 1;
    }
    // An explicit number has passed the check above; this catches rows that are merely counted on
    // past the limit.
    if (rowIndex >= s.limits.maxRows) {
      outcome = fail("the sheet has more than {} rows", s.limits.maxRows);
      return;
    }
    nextRow = rowIndex + 1;
    std::size_t nextColumn = 0;
    row.forEachChild("c", [&](Element cell) {
      if (!outcome) return;
      std::size_t column = nextColumn;
      if (auto r = cell.attribute("r")) {
        auto ref = parseCellRef(*r, s.limits);
        if (!ref) {
          outcome = fail("cell reference \"{}\" is not valid", clip(*r));
          return;
        }
        // Only the column is taken from the reference; the row is that of the enclosing row
        // element.
        column = ref->column;
      }
      if (column >= s.limits.maxColumns) {
        outcome = fail("row {} has more than {} columns", rowIndex + 1, s.limits.maxColumns);
        return;
      }
      // Advanced before the empty text returns below, so a blank cell still takes up its column
      // for cells without a reference.
      nextColumn = column + 1;
      auto text = s.cellText(cell);
      if (!text) {
        outcome = std::unexpected(text.error());
        return;
      }
      // A cell with formatting but no text must not widen its row or lengthen the sheet.
      if (text->empty()) return;
      if (text->size() > s.limits.maxCellBytes) {
        outcome = fail("cell {} holds more than {} bytes", clip(value(cell, "r")), s.limits.maxCellBytes);
        return;
      }
      textBytes += text->size();
      if (textBytes > s.limits.maxSheetTextBytes) {
        outcome = fail("the sheet's cells hold more than {} MB of text", s.limits.maxSheetTextBytes >> 20);
        return;
      }
      // Grows only when needed, so rows may come in any order and a repeated row number adds to
      // the same row.
      if (rows.size() <= rowIndex) rows.resize(rowIndex + 1);
      SheetRow& target = rows[rowIndex];
      if (target.size() <= column) {
        // Counted before the row is resized, so the limit holds before the memory is taken. A
        // first cell in column index 4 adds 5; a later one at index 2 adds nothing.
        cells += column + 1 - target.size();
        if (cells > s.limits.maxCells) {
          outcome = fail("the sheet spreads over more than {} cells", s.limits.maxCells);
          return;
        }
        target.resize(column + 1);
      }
      // If two cells name the same place, the later non-empty one replaces the earlier.
      target[column] = std::move(*text);
    });
  });
  if (!outcome) return std::unexpected(outcome.error());
  return rows;
}

// Later calls of rows() fail with "the workbook is closed". The file's bytes stay in memory until
// the Workbook is destroyed, and calling this on a moved-from Workbook does nothing.
void Workbook::close() {
  if (state_) state_->archive.reset();
}

}  // namespace quorvel::imports::xlsx
