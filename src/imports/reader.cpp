/*
 * Gives the slip readers their common ground: file access, the kinds of stop, and the steps that
 * turn field texts into numbers, dates and rates. An ImportFile owns its stream until close or
 * destruction, and the bytes its reads deliver feed fractionRead. Failures travel as returned
 * values, from the stream's errors up to the two-part messages of fileProblem. DateCache and
 * RateCache hash their keys here and run the full parse or rate search only when their memo has no
 * answer. Pricing looks a rate up by the slip's Date, so the date has to be set first.
 */
#include "imports/reader.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "common/date_parser.hpp"
#include "common/rates.hpp"

namespace quorvel::imports {

bool isSupportedFormat(std::string_view format) {
  return format == import_source::BillingsPro || format == import_source::Clio ||
         format == import_source::SageTimeslips || format == import_source::TimeSolv ||
         format == import_source::Excel;
}

std::string_view programName(std::string_view format) {
  if (format == import_source::BillingsPro) return "Billings Pro";
  if (format == import_source::Clio) return "Clio";
  if (format == import_source::SageTimeslips) return "Sage Timeslips";
  if (format == import_source::TimeSolv) return "TimeSolv";
  if (format == import_source::Excel) return "Excel";
  return {};
}

Error fileProblem(std::string_view plain, std::string_view detail) {
  std::string message(plain);
  if (!detail.empty()) {
    message += '\n';
    message += detail;
  }
  return Error{std::move(message)};
}

// The line break fileProblem puts before a detail is the only mark, so a one-line message without
// a detail answers false.
bool isFileProblem(const Error& error) { return error.message.find('\n') != std::string::npos; }

namespace {
// The range from tab to carriage return also takes in line feed, vertical tab and form feed. Bytes
// outside ASCII count as content, so a UTF-8 no-break space keeps a row from being empty.
bool isBlankByte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isBlank(std::string_view text) { return std::ranges::all_of(text, isBlankByte); }
}  // namespace

bool isEmptyRow(const Row& row) { return std::ranges::all_of(row, isBlank); }

ReadFailure emptyRow() { return ReadFailure{ReadStop::EmptyRow, Error{"empty row"}}; }
ReadFailure endOfInput() { return ReadFailure{ReadStop::EndOfInput, Error{"EOF"}}; }
ReadFailure readFailed(Error error) { return ReadFailure{ReadStop::Failed, std::move(error)}; }

Result<std::unique_ptr<ImportFile>> ImportFile::open(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return fail("open {}: {}", path, std::strerror(errno));
  return std::unique_ptr<ImportFile>(new ImportFile(file));
}

ImportFile::ImportFile(std::FILE* file) : file_(file) {
  // The size as the file stands now; it only serves to tell how far reading has come.
  if (std::fseek(file_, 0, SEEK_END) == 0) {
    const long end = std::ftell(file_);
    // ftell answers -1 on failure; size_ then stays 0, which stands for not known.
    if (end > 0) size_ = static_cast<std::uint64_t>(end);
  }
  // Besides returning to the start, rewind clears the stream's error mark, which read would
  // otherwise take for a failure of its own.
  std::rewind(file_);
}

ImportFile::~ImportFile() { (void)close(); }

Result<std::size_t> ImportFile::read(char* buffer, std::size_t size) {
  if (file_ == nullptr) return fail("read of a closed file");
  const std::size_t got = std::fread(buffer, 1, size, file_);
  // A short count alone may just be the end of the file; ferror tells the two apart.
  if (got < size && std::ferror(file_)) return fail("read failed: {}", std::strerror(errno));
  read_ += got;
  return got;
}

double ImportFile::fractionRead() const {
  if (size_ == 0) return 0;
  // A file that grows after it was opened can deliver more than size_, hence the cap at 1.
  return std::min(1.0, static_cast<double>(read_) / static_cast<double>(size_));
}

Result<std::string> ImportFile::readAll(std::size_t limit) {
  std::string content;
  char chunk[1 << 16];
  for (;;) {
    auto got = read(chunk, sizeof chunk);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return content;
    // Checked before appending, so content never passes the limit; a file of exactly the limit is
    // accepted.
    if (content.size() + *got > limit) return fail("the file is larger than {} MiB", limit >> 20);
    content.append(chunk, *got);
  }
}

Result<void> ImportFile::close() {
  if (file_ == nullptr) return {};
  const int status = std::fclose(file_);
  // Cleared even when fclose fails, because the stream may not be used again either way; a later
  // close, or the destructor, then does nothing.
  file_ = nullptr;
  if (status != 0) return fail("close failed: {}", std::strerror(errno));
  return {};
}

void priceFrom(const RatePeriods& periods, Slip& slip) {
  if (auto rate = FindRate(periods, slip.Date)) slip.Rate = *rate;
}

void RateCache::price(Slip& slip) {
  const TimePoint& date = slip.Date;
  const std::uint64_t nanos = static_cast<std::uint32_t>(date.nanoseconds());
  // Nanoseconds below a billion fit in 30 bits, so the shift puts them above the seconds of
  // present-day dates, which stay under 2^34.
  const std::uint64_t hash = mixBits(static_cast<std::uint64_t>(date.unixSeconds()) ^ (nanos << 34));
  // A date without a rate is remembered too, as an empty optional.
  if (auto rate = known_.get(date, hash, [&] { return FindRate(periods_, date); })) slip.Rate = *rate;
}

namespace {
// The powers of ten that a float holds exactly.
constexpr float kExactFloatPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
}  // namespace

std::optional<float> parseNumber(std::string_view text) {
  // Sign, digits with at most one point, then an optional exponent; nothing else, no spaces.
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  std::size_t fraction = 0;
  std::uint32_t whole = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      fraction += point ? 1 : 0;
      // Later digits are only counted: seven reach at most 9,999,999, which a float holds exactly,
      // and longer numbers go to from_chars.
      if (digits <= 7) whole = whole * 10 + static_cast<std::uint32_t>(c - '0');
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Turns away "", "-" and ".", and also "inf" and "nan", which from_chars would accept.
  if (digits == 0) return std::nullopt;
  // Most amounts are short decimals ("1.25", "42"). With at most seven digits, the digits and the
  // power of ten are both exact floats, so their quotient is the correctly rounded value.
  if (i == text.size() && digits <= 7) {
    // For "-1.25", whole is 125 and fraction is 2: 125 / 100 gives 1.25, negated below.
    const float value = static_cast<float>(whole) / kExactFloatPowersOfTen[fraction];
    return negative ? -value : value;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t start = j;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    if (j == start) return std::nullopt;
    i = j;
  }
  if (i != text.size()) return std::nullopt;
  // from_chars takes no leading '+'.
  std::string_view number = text.front() == '+' ? text.substr(1) : text;
  float value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A value out of a float's range, such as "1e99", also yields nothing.
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

namespace {
// A hash of a short text, eight bytes at a time.
std::uint64_t hashText(std::string_view text) {
  // Starting from the length keeps apart tails that pack to the same word, such as "a" and a zero
  // byte followed by "a".
  std::uint64_t hash = text.size();
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    hash = mixBits(hash ^ word);
  }
  std::uint64_t tail = 0;
  for (std::size_t i = at; i < text.size(); ++i) tail = (tail << 8) | static_cast<unsigned char>(text[i]);
  return mixBits(hash ^ tail ^ 0x9e3779b97f4a7c15ULL);
}
}  // namespace

TimePoint DateCache::parse(std::string_view text) {
  // Texts that cannot be read are kept as well, with the zero time, so a repeated bad date is not
  // parsed again while the memo holds it.
  return known_.get(text, hashText(text), [&] { return parseDateOrZero(text); });
}

TimePoint parseDateOrZero(std::string_view text) {
  auto parsed = parseFreeFormDate(text);
  return parsed ? *parsed : TimePoint{};
}

}  // namespace quorvel::imports
