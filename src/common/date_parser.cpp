// The free-form date parser, written by hand: the text is cut into tokens (runs of digits, runs of
// letters, single marks) and the tokens are matched against a short table of date layouts, then
// an optional time of day and zone. Values are range-checked only after the shape has matched, so
// the error can say what was wrong.
#include "common/date_parser.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <date/date.h>

namespace quorvel {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

int toInt(std::string_view digits) {  // at most nine digits, so no overflow
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// ---- Tokens ----

enum class Kind { Number, Word, Mark };

struct Token {
  Kind kind;
  std::string_view text;  // the digits, the letters (without a following full stop), or the one mark
  bool dotted = false;    // a word directly followed by a full stop, as in "Sept."
};

constexpr std::string_view markChars = "/-.,:+";

// Runs of digits, runs of letters and single marks; white space only separates tokens. Nothing
// when the text holds any other character.
std::optional<std::vector<Token>> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    std::size_t start = i;
    if (isSpace(c)) {
      ++i;
    } else if (isDigit(c)) {
      while (i < text.size() && isDigit(text[i])) ++i;
      tokens.push_back({Kind::Number, text.substr(start, i - start)});
    } else if (isLetter(c)) {
      while (i < text.size() && isLetter(text[i])) ++i;
      Token word{Kind::Word, text.substr(start, i - start)};
      if (i < text.size() && text[i] == '.') {
        word.dotted = true;
        ++i;
      }
      tokens.push_back(word);
    } else if (markChars.find(c) != std::string_view::npos) {
      tokens.push_back({Kind::Mark, text.substr(i, 1)});
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return tokens;
}

// A read position in the tokens. Each take* method consumes its token only when it matches.
class Cursor {
 public:
  explicit Cursor(std::span<const Token> tokens) : tokens_(tokens) {}

  std::size_t position() const { return pos_; }
  void rewind(std::size_t position) { pos_ = position; }
  bool atEnd() const { return pos_ == tokens_.size(); }
  bool nextIs(Kind kind) const { return !atEnd() && tokens_[pos_].kind == kind; }

  bool takeMark(char mark) {
    if (!nextIs(Kind::Mark) || tokens_[pos_].text[0] != mark) return false;
    ++pos_;
    return true;
  }

  // A date separator ("/", "-" or "."), or 0 when none comes next.
  char takeSeparator() {
    for (char mark : {'/', '-', '.'}) {
      if (takeMark(mark)) return mark;
    }
    return 0;
  }

  // A number written with minDigits to maxDigits digits (at most nine).
  std::optional<std::string_view> takeDigits(std::size_t minDigits, std::size_t maxDigits) {
    if (!nextIs(Kind::Number)) return std::nullopt;
    std::string_view digits = tokens_[pos_].text;
    if (digits.size() < minDigits || digits.size() > maxDigits) return std::nullopt;
    ++pos_;
    return digits;
  }

  // A word; a full stop after it is allowed only for abbreviations (allowDot).
  std::optional<std::string_view> takeWord(bool allowDot) {
    if (!nextIs(Kind::Word) || (tokens_[pos_].dotted && !allowDot)) return std::nullopt;
    return tokens_[pos_++].text;
  }

  // The given word, any case, without a full stop.
  bool takeKeyword(std::string_view keyword) {
    if (!nextIs(Kind::Word) || tokens_[pos_].dotted || !sameWord(tokens_[pos_].text, keyword)) return false;
    ++pos_;
    return true;
  }

 private:
  std::span<const Token> tokens_;
  std::size_t pos_ = 0;
};

// ---- Names ----

constexpr std::array<std::string_view, 12> monthNames = {"january", "february", "march",     "april",
                                                         "may",     "june",     "july",      "august",
                                                         "september", "october", "november", "december"};
constexpr std::array<std::string_view, 7> weekdayNames = {"monday", "tuesday",  "wednesday", "thursday",
                                                          "friday", "saturday", "sunday"};

// A name read in full or by its first three letters, or by one of the extra abbreviations.
bool namesMatch(std::string_view word, std::string_view fullName) {
  return sameWord(word, fullName) || sameWord(word, fullName.substr(0, 3));
}

std::optional<int> monthNumber(std::string_view word) {
  for (std::size_t i = 0; i < monthNames.size(); ++i) {
    if (namesMatch(word, monthNames[i])) return static_cast<int>(i) + 1;
  }
  if (sameWord(word, "sept")) return 9;
  return std::nullopt;
}

bool isWeekday(std::string_view word) {
  for (std::string_view name : weekdayNames) {
    if (namesMatch(word, name)) return true;
  }
  for (std::string_view extra : {"tues", "thur", "thurs"}) {
    if (sameWord(word, extra)) return true;
  }
  return false;
}

// ---- Date layouts ----

// One letter per part:
//   Y  year, four digits           y  year, four or two digits
//   m  month number, 1-2 digits    n  month name
//   d  day, 1-2 digits
//   /  separator "/", "-" or "."   ?  separator or none
//   ,  comma or none
// Within one layout every separator (or its absence, for "?") must be the same.
constexpr std::array<std::string_view, 4> dateLayouts = {
    "Y/m/d",  // 2023-09-15, 2023/09/15
    "m/d/y",  // 9/15/2023, 09-15-2023, 9.15.23
    "nd,y",   // Sep 15, 2023; September 15 2023
    "d?n?y",  // 15 Sep 2023; 15-Sep-23
};

struct CalendarDay {
  int year = 0, month = 0, day = 0;
};

// Years written with two digits: 00-68 are this century, 69-99 the last one.
int fullYear(std::string_view digits) {
  int year = toInt(digits);
  if (digits.size() == 2) year += year < 69 ? 2000 : 1900;
  return year;
}

std::optional<CalendarDay> matchDate(Cursor& in, std::string_view layout) {
  CalendarDay out;
  std::optional<char> separator;
  for (char part : layout) {
    switch (part) {
      case 'Y':
      case 'y': {
        auto digits = in.takeDigits(part == 'Y' ? 4 : 2, 4);
        if (!digits || digits->size() == 3) return std::nullopt;
        out.year = fullYear(*digits);
        break;
      }
      case 'm':
      case 'd': {
        auto digits = in.takeDigits(1, 2);
        if (!digits) return std::nullopt;
        (part == 'm' ? out.month : out.day) = toInt(*digits);
        break;
      }
      case 'n': {
        auto word = in.takeWord(true);
        auto month = word ? monthNumber(*word) : std::nullopt;
        if (!month) return std::nullopt;
        out.month = *month;
        break;
      }
      case '/':
      case '?': {
        char mark = in.takeSeparator();
        if ((mark == 0 && part == '/') || (separator && *separator != mark)) return std::nullopt;
        separator = mark;
        break;
      }
      case ',':
        in.takeMark(',');
        break;
    }
  }
  return out;
}

// ---- Time of day and zone ----

struct ClockTime {
  int hour = 0, minute = 0, second = 0;
  std::int32_t nanos = 0;
  char meridiem = 0;  // 'a' for AM, 'p' for PM, 0 for a 24-hour time
};

char takeMeridiem(Cursor& in) {
  if (in.takeKeyword("am")) return 'a';
  if (in.takeKeyword("pm")) return 'p';
  return 0;
}

// H:MM, H:MM:SS or H:MM:SS.fraction, each optionally followed by AM or PM; or H followed by AM or PM.
std::optional<ClockTime> matchTime(Cursor& in) {
  ClockTime out;
  auto hour = in.takeDigits(1, 2);
  if (!hour) return std::nullopt;
  out.hour = toInt(*hour);
  if (in.takeMark(':')) {
    auto minute = in.takeDigits(2, 2);
    if (!minute) return std::nullopt;
    out.minute = toInt(*minute);
    if (in.takeMark(':')) {
      auto second = in.takeDigits(2, 2);
      if (!second) return std::nullopt;
      out.second = toInt(*second);
      if (in.takeMark('.')) {
        auto fraction = in.takeDigits(1, 9);
        if (!fraction) return std::nullopt;
        out.nanos = toInt(*fraction);
        for (std::size_t i = fraction->size(); i < 9; ++i) out.nanos *= 10;
      }
    }
    out.meridiem = takeMeridiem(in);
  } else {
    out.meridiem = takeMeridiem(in);
    if (out.meridiem == 0) return std::nullopt;
  }
  return out;
}

struct Zone {
  int sign = 1, hours = 0, minutes = 0;
};

// +HH:MM, +HHMM, +HH or +H (or with "-").
std::optional<Zone> matchOffset(Cursor& in) {
  std::size_t start = in.position();
  Zone out;
  if (in.takeMark('-')) {
    out.sign = -1;
  } else if (!in.takeMark('+')) {
    return std::nullopt;
  }
  auto digits = in.takeDigits(1, 4);
  if (!digits || digits->size() == 3) {
    in.rewind(start);
    return std::nullopt;
  }
  if (digits->size() == 4) {
    out.hours = toInt(digits->substr(0, 2));
    out.minutes = toInt(digits->substr(2));
  } else {
    out.hours = toInt(*digits);
    if (in.takeMark(':')) {
      auto minutes = in.takeDigits(2, 2);
      if (!minutes) {
        in.rewind(start);
        return std::nullopt;
      }
      out.minutes = toInt(*minutes);
    }
  }
  return out;
}

// "Z", "UTC" or "GMT" (each possibly followed by an offset, except "Z"), or an offset alone.
std::optional<Zone> matchZone(Cursor& in) {
  if (in.takeKeyword("z")) return Zone{};
  if (in.takeKeyword("utc") || in.takeKeyword("gmt")) return matchOffset(in).value_or(Zone{});
  return matchOffset(in);
}

// ---- The whole text ----

struct Fields {
  CalendarDay date;
  std::optional<ClockTime> time;
  std::optional<Zone> zone;
};

// [weekday [,]] date [("T" | "," ) time [zone]], and nothing after.
std::optional<Fields> readFields(std::span<const Token> tokens) {
  Cursor in(tokens);
  std::size_t start = in.position();
  if (auto word = in.takeWord(true); word && isWeekday(*word)) {
    in.takeMark(',');
  } else {
    in.rewind(start);
  }

  start = in.position();
  Fields out;
  bool matched = false;
  for (std::string_view layout : dateLayouts) {
    if (auto date = matchDate(in, layout)) {
      out.date = *date;
      matched = true;
      break;
    }
    in.rewind(start);
  }
  if (!matched) return std::nullopt;

  bool joined = in.takeKeyword("t") || in.takeMark(',');
  if (joined || in.nextIs(Kind::Number)) {
    out.time = matchTime(in);
    if (!out.time) return std::nullopt;
    out.zone = matchZone(in);
  }
  if (!in.atEnd()) return std::nullopt;
  return out;
}

// Why the values cannot name a point in time, or nothing when they can.
std::optional<std::string_view> rangeProblem(const Fields& f) {
  if (f.date.year < 1 || f.date.year > 9999) return "year out of range";
  if (f.date.month < 1 || f.date.month > 12) return "month out of range";
  date::year_month_day ymd{date::year{f.date.year}, date::month{static_cast<unsigned>(f.date.month)},
                           date::day{static_cast<unsigned>(f.date.day)}};
  if (!ymd.ok()) return "day out of range";
  if (f.time) {
    const ClockTime& t = *f.time;
    bool twelveHour = t.meridiem != 0;
    if (twelveHour ? (t.hour < 1 || t.hour > 12) : t.hour > 23) return "hour out of range";
    if (t.minute > 59) return "minute out of range";
    if (t.second > 59) return "second out of range";
  }
  if (f.zone && (f.zone->hours > 23 || f.zone->minutes > 59)) return "zone offset out of range";
  return std::nullopt;
}

}  // namespace

Result<TimePoint> parseFreeFormDate(std::string_view text) {
  auto tokens = tokenize(text);
  auto fields = tokens ? readFields(*tokens) : std::nullopt;
  if (!fields) return fail("could not parse date \"{}\"", text);
  if (auto problem = rangeProblem(*fields)) return fail("could not parse date \"{}\": {}", text, *problem);

  const CalendarDay& d = fields->date;
  ClockTime t = fields->time.value_or(ClockTime{});
  if (t.meridiem != 0) t.hour = t.hour % 12 + (t.meridiem == 'p' ? 12 : 0);
  if (!fields->zone) return TimePoint::local(d.year, d.month, d.day, t.hour, t.minute, t.second, t.nanos);
  const Zone& z = *fields->zone;
  return TimePoint::withOffset(d.year, d.month, d.day, t.hour, t.minute, t.second, t.nanos,
                               z.sign * (z.hours * 3600 + z.minutes * 60));
}

}  // namespace quorvel
