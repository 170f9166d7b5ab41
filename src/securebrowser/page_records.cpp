/*
 * Converts the loosely typed JSON that a page sends into typed records, and its free text into a
 * displayable line. Each list reader hands readRows a function that builds one record from one
 * row, using small field helpers that check the JSON type before reading. A missing or wrongly
 * typed field becomes an empty string or an empty optional, so one bad field does not cost the
 * row. pageMessage works separately, decoding, filtering and re-encoding its text one code point
 * at a time.
 */
#include "securebrowser/page_records.hpp"

#include <cmath>

namespace quorvel::securebrowser {

namespace {

// The result points into `object`, so it must not outlive it. A key that holds JSON null still
// gives a pointer; the callers' type checks turn that into an empty value.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Numbers are not converted: a field holding 7 reads as empty, just like an absent one.
std::string text(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Expects the number wrapped in an array: [12.5] gives 12.5, while a bare 12.5 or an empty array
// gives nothing. Compare identifier, which takes a bare number.
std::optional<double> firstNumber(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_array() || value->empty() || !(*value)[0].is_number()) return std::nullopt;
  return (*value)[0].get<double>();
}

std::string identifier(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value != nullptr ? getArgumentAsID(*value) : std::string();
}

std::optional<CalendarDate> date(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value != nullptr ? getDate(*value) : std::nullopt;
}

// The objects of the "values" list.
template <typename Read>
auto readRows(const Json& eventArguments, Read read) {
  // The record type is whatever `read` returns, so a new reader needs only its lambda. This empty
  // list is also the result when "values" is missing or is no array.
  List<std::invoke_result_t<Read, const Json&>> records = decltype(records)::makeEmpty();
  const Json* values = member(eventArguments, "values");
  if (values == nullptr || !values->is_array()) return records;
  for (const Json& row : *values) {
    // Entries that are not objects are skipped, so positions in the result need not match
    // positions in "values".
    if (row.is_object()) records.push_back(read(row));
  }
  return records;
}

}  // namespace

std::string getArgumentAsID(const Json& value) {
  if (!value.is_number()) return {};
  const double number = value.get<double>();
  // Keeps infinities and NaN from being formatted as words in an identifier.
  if (!std::isfinite(number)) return {};
  // Rounding first sends halves away from zero: 2.5 gives "3", where the format alone would round
  // to even and give "2". The format then writes plain digits without a fraction or an exponent.
  return fmt::format("{:.0f}", std::round(number));
}

namespace {
// Compares the characters directly, so it does not depend on the locale and accepts negative char
// values.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// The decimal value of `count` digits from `at`.
int number(std::string_view text, std::size_t at, std::size_t count) {
  // Does no checking of its own: the caller must have established that all `count` characters
  // exist and are digits.
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text[at + i] - '0');
  return value;
}
}  // namespace

std::optional<CalendarDate> getDate(const Json& value) {
  if (!value.is_array() || value.empty() || !value[0].is_string()) return std::nullopt;
  // The first run of four digits, "-", two digits, "-", two digits.
  const std::string& source = value[0].get_ref<const std::string&>();
  const std::string_view shape = "dddd-dd-dd";
  // Written as a sum because subtracting from the unsigned size would wrap for texts shorter than
  // the shape.
  for (std::size_t at = 0; at + shape.size() <= source.size(); ++at) {
    bool fits = true;
    for (std::size_t i = 0; i < shape.size() && fits; ++i) {
      fits = shape[i] == 'd' ? isDigit(source[at + i]) : source[at + i] == shape[i];
    }
    if (!fits) continue;
    // The offsets step over the dashes: "on 2023-04-05" matches at 3, so the year is read from 3,
    // the month from 8 and the day from 11.
    const int year = number(source, at, 4), month = number(source, at + 5, 2), day = number(source, at + 8, 2);
    // The first match decides: a year up to 1901 ends the search even if another date follows.
    if (year <= 1901) return std::nullopt;
    return CalendarDate{year, month, day};
  }
  return std::nullopt;
}

CourtType getCourtType(std::string_view divisionalCode) {
  // The first run of two digits followed by two more digits or by "AC".
  std::string run;
  // The window moves one character at a time and stops at the first fit: "A0090" fails at 0 and
  // yields "0090" at 1. Codes shorter than four characters never enter the loop.
  for (std::size_t at = 0; at + 4 <= divisionalCode.size() && run.empty(); ++at) {
    const std::string_view four = divisionalCode.substr(at, 4);
    if (isDigit(four[0]) && isDigit(four[1]) && ((isDigit(four[2]) && isDigit(four[3])) || four.substr(2) == "AC")) {
      run = std::string(four);
    }
  }
  if (run.empty()) return std::string(court_type::DistrictCourt);
  // So "0090" is a federal appeals court, "05AC" a district appeals court, and "0312", like a code
  // without a run, a district court.
  if (run == "0090") return std::string(court_type::FederalAppeals);
  if (run.ends_with("AC")) return std::string(court_type::DistrictAppeals);
  return std::string(court_type::DistrictCourt);
}

List<Profile> readProfiles(const Json& eventArguments) {
  // A row lacking some or all of these keys still gives a profile, with those fields empty.
  return readRows(eventArguments, [](const Json& row) {
    return Profile{text(row, "id"), text(row, "name"), text(row, "href")};
  });
}

List<Appointment> readAppointments(const Json& eventArguments) {
  return readRows(eventArguments, [](const Json& row) {
    Appointment a;
    a.AppealCaseNumber = text(row, "appealCaseNumber");
    a.AppointmentID = text(row, "appointmentID");
    a.AppointmentIDValue = firstNumber(row, "appointmentIDValue");
    a.AttorneyName = text(row, "attorneyName");
    a.CaseNumber = text(row, "caseNumber");
    a.CaseTitle = text(row, "caseTitle");
    // Derived rather than read from its own key; the raw code is kept in DivisionalCode as well. A
    // row without a code is classed as a district court.
    a.CourtType = getCourtType(text(row, "divisionalCode"));
    a.CivilCaseNumber = text(row, "civilCaseNumber");
    a.CriminalCaseNumber = text(row, "criminalCaseNumber");
    a.DefendantNumber = firstNumber(row, "defendantNumber");
    a.DivisionalCode = text(row, "divisionalCode");
    a.MagistrateCaseNumber = text(row, "magistrateCaseNumber");
    a.MagistrateJudge = text(row, "magistrateJudge");
    a.OrderDate = date(row, "orderDate");
    a.OrderType = text(row, "orderType");
    a.OtherCaseNumber = text(row, "otherCaseNumber");
    a.PersonRepresented = text(row, "personRepresented");
    a.PresidingJudge = text(row, "presidingJudge");
    a.RepresentationID = text(row, "representationID");
    a.RepresentationIDValue = firstNumber(row, "representationIDValue");
    a.RepresentationType = text(row, "representationType");
    return a;
  });
}

List<Voucher> readVouchers(const Json& eventArguments) {
  return readRows(eventArguments, [](const Json& row) {
    Voucher v;
    // An absent amount stays an empty optional, distinct from an amount of zero.
    v.AdjustedAmount = firstNumber(row, "adjustedAmount");
    v.ApprovedAmount = firstNumber(row, "approvedAmount");
    v.CaseNumber = text(row, "caseNumber");
    v.ClaimedAmount = firstNumber(row, "claimedAmount");
    v.ClaimStatus = text(row, "claimStatus");
    v.DateEntered = date(row, "dateEntered");
    v.Deactivated = text(row, "deactivated");
    v.Decision = text(row, "decision");
    v.DefendantName = text(row, "defendantName");
    v.DefendantNumber = text(row, "defendantNumber");
    // DocumentID and OwnerID arrive as bare numbers and are kept as digit text, unlike the
    // amounts, which come wrapped in arrays.
    v.DocumentID = identifier(row, "documentID");
    v.DocumentLink = text(row, "documentLink");
    v.DocumentNumber = text(row, "documentNumber");
    v.DocumentTypeID = text(row, "documentTypeID");
    v.OrderDate = date(row, "orderDate");
    v.OwnerID = identifier(row, "ownerID");
    v.PayeeName = text(row, "payeeName");
    v.PaymentNumber = text(row, "paymentNumber");
    v.PaymentStatus = text(row, "paymentStatus");
    v.Returned = text(row, "returned");
    v.ServiceEnd = date(row, "serviceEnd");
    v.ServiceStart = date(row, "serviceStart");
    v.SpecialtyName = text(row, "specialtyName");
    v.Status = text(row, "status");
    v.StatusDesc = text(row, "statusDesc");
    v.StatusIcon = text(row, "statusIcon");
    return v;
  });
}

namespace {

// The code point at the front of `text` and its length in bytes; U+FFFD and one byte for anything
// that is no well-formed UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
std::pair<char32_t, std::size_t> nextCodePoint(std::string_view text) {
  // Reads the first byte unconditionally, so `text` must not be empty. The bytes are made unsigned
  // so that the masks and comparisons work on 0 to 255.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  // `least` is the smallest value that needs this length; a smaller result is an overlong form. C0
  // AF, for instance, decodes to 0x2F, below 0x80, and is refused.
  char32_t point = 0, least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, point = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, point = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, point = lead & 0x07, least = 0x10000;
  } else {
    return {U'\uFFFD', 1};
  }
  // Must precede the loop, which reads up to `length` bytes. Taking one byte on failure lets
  // decoding resume at the very next byte.
  if (text.size() < length) return {U'\uFFFD', 1};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {U'\uFFFD', 1};
    // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and then 0x20AC.
    point = (point << 6) | (byte(i) & 0x3F);
  }
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {U'\uFFFD', 1};
  return {point, length};
}

// The reverse of nextCodePoint, relying on it for valid values. U+00E9 becomes C3 A9: the upper
// bits go into the lead byte and the low six into the continuation byte.
void appendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (point >> 6)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

// White space, controls and the characters that change the direction of the text around them.
bool blank(char32_t point) {
  // The zero-width characters from U+200B to U+200D are included, so a joiner inside a word or an
  // emoji sequence becomes a space.
  return point <= 0x20 || (point >= 0x7F && point <= 0xA0) || point == 0x1680 || (point >= 0x2000 && point <= 0x200F) ||
         (point >= 0x2028 && point <= 0x202F) || point == 0x205F || (point >= 0x2066 && point <= 0x2069) ||
         point == 0x3000 || point == 0xFEFF;
}

}  // namespace

std::string pageMessage(const Json& eventArguments) {
  // Held in a named string because `rest` is a view into it.
  const std::string whole = text(eventArguments, "message");
  std::string_view rest = whole;
  std::string out;
  // Counts code points, not bytes, so accented letters use up the limit no faster than plain ones.
  std::size_t count = 0;
  bool gap = false;
  while (!rest.empty()) {
    const auto [point, length] = nextCodePoint(rest);
    // Removed before the tests below, where an empty `rest` means that this character is the last.
    rest.remove_prefix(length);
    if (blank(point)) {
      // A run of blanks is only remembered here and written as one space before the next visible
      // character. Leading and trailing blanks therefore vanish: "  a \n b " becomes "a b".
      gap = !out.empty();
      continue;
    }
    // Room for the gap, this character and, when more follows, the closing ellipsis.
    if (count + (gap ? 1 : 0) + 1 > kMaxPageMessage - 1 && !rest.empty()) {
      // A pending gap is not written, so the ellipsis directly follows the last kept character.
      out += "\u2026";
      return out;
    }
    if (gap) {
      out.push_back(' ');
      ++count;
      gap = false;
    }
    appendUtf8(out, point);
    ++count;
  }
  return out;
}

}  // namespace quorvel::securebrowser
