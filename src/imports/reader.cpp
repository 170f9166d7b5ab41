#include "imports/reader.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "common/date_parser.hpp"
#include "common/rates.hpp"

namespace quorvel::imports {

bool isSupportedFormat(std::string_view format) {
  return format == import_source::BillingsPro || format == import_source::Clio ||
         format == import_source::SageTimeslips || format == import_source::TimeSolv ||
         format == import_source::Excel;
}

bool isEmptyRow(const Row& row) {
  return std::all_of(row.begin(), row.end(), [](const std::string& field) {
    return field.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
  });
}

ReadFailure emptyRow() { return {ReadStop::EmptyRow, Error{"empty row"}}; }
ReadFailure endOfInput() { return {ReadStop::EndOfInput, Error{"EOF"}}; }
ReadFailure readFailed(Error error) { return {ReadStop::Failed, std::move(error)}; }

Result<std::unique_ptr<ImportFile>> ImportFile::open(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return fail("open {}: {}", path, std::strerror(errno));
  return std::unique_ptr<ImportFile>(new ImportFile(file));
}

ImportFile::~ImportFile() { (void)close(); }

Result<std::size_t> ImportFile::read(char* buffer, std::size_t size) {
  if (file_ == nullptr) return fail("read: the file is closed");
  std::size_t got = std::fread(buffer, 1, size, file_);
  if (got < size && std::ferror(file_)) return fail("read: {}", std::strerror(errno));
  return got;
}

Result<std::string> ImportFile::readAll(std::size_t limit) {
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    auto got = read(buffer, sizeof buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return content;
    if (content.size() + *got > limit) return fail("the file is larger than {} bytes", limit);
    content.append(buffer, *got);
  }
}

Result<void> ImportFile::close() {
  if (file_ == nullptr) return {};
  int rc = std::fclose(file_);
  file_ = nullptr;
  if (rc != 0) return fail("close: {}", std::strerror(errno));
  return {};
}

void priceFrom(const RatePeriods& periods, Slip& slip) {
  if (auto period = Find(periods, slip.Date)) slip.Rate = period->Rate;
}

std::optional<float> parseNumber(std::string_view text) {
  if (text.empty() || text.find_first_not_of("+-0123456789.eE") != std::string_view::npos) return std::nullopt;
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  float value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

TimePoint parseDateOrZero(std::string_view text) { return parseFreeFormDate(text).value_or(TimePoint{}); }

}  // namespace quorvel::imports
