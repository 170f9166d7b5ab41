#include "imports/import.hpp"

#include <algorithm>

#include "common/logging.hpp"
#include "imports/csv_readers.hpp"
#include "imports/excel_reader.hpp"
#include "platform/memory.hpp"

namespace quorvel::imports {

using logging::kv;

namespace {
const logging::Logger& importLog() {
  static const logging::Logger& log = logging::GetLogger("Import");
  return log;
}

// Characters of UTF-8 text: every byte that does not continue a sequence.
std::size_t characterCount(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The text a slip brings into the bill.
std::size_t textBytes(const Slip& slip) {
  std::size_t bytes = slip.Description.size() + slip.Category.size() + slip.CJACode.size() + slip.Type.size() +
                      slip.Status.size();
  for (const auto& error : slip.ValidationErrors) bytes += error.size();
  return bytes;
}
// Once this many slips are read, the list makes room for as many as the whole file likely holds:
// a large file's slips are then not moved each time the list outgrows its room. A file whose first
// chunk is a small share of it has room for that many made at its first slip.
constexpr std::size_t kSlipsBeforeEstimate = 16'384;
constexpr double kLargeFileFirstShare = 0.25;

void reserveForWholeFile(List<Slip>& slips, double fractionRead) {
  // The share read runs ahead of the slips by what the parser holds; a fifth more absorbs that
  // and rows of uneven length. Room never filled costs address space, not memory.
  if (fractionRead <= 0 || fractionRead >= 0.5) return;
  const double likely = static_cast<double>(slips.size()) / fractionRead * 1.2;
  platform::reserveWithLargePages(slips,
                                  static_cast<std::size_t>(std::min(likely, static_cast<double>(kMaxImportSlips))));
}
}  // namespace

Result<std::unique_ptr<Reader>> NewReader(const std::string& filename, std::string_view format,
                                          const RatePeriods& serviceRatePeriods,
                                          const RatePeriods& expenseRatePeriods) {
  const auto& log = importLog();
  log.Debug("enter", kv("func", "NewReader"), kv("filename", filename), kv("format", format),
            kv("serviceRatePeriods", serviceRatePeriods), kv("expenseRatePeriods", expenseRatePeriods));
  log.Debug("enter", kv("func", "isSupportedFormat"), kv("format", format));
  const bool supported = isSupportedFormat(format);
  log.Debug("exit", kv("func", "isSupportedFormat"), kv("result", supported));
  if (!supported) {
    log.Error("Unsupported format", kv("format", format));
    return fail("unsupported fprmat: {}", format);
  }
  auto file = ImportFile::open(filename);
  if (!file) {
    log.Error("Failed to open file", kv("err", file.error().message));
    return fail("failed to open file with: {}", file.error().message);
  }
  if (format == import_source::Clio) {
    log.Debug("Returning Clio reader");
    return NewClioReader(std::move(*file), serviceRatePeriods, expenseRatePeriods);
  }
  if (format == import_source::TimeSolv) {
    log.Debug("Returning TimeSolv reader");
    return NewTimeSolvReader(std::move(*file), serviceRatePeriods, expenseRatePeriods);
  }
  if (format == import_source::BillingsPro) {
    log.Debug("Returning BillingsPro reader");
    return NewBillingsProReader(std::move(*file), serviceRatePeriods, expenseRatePeriods);
  }
  if (format == import_source::SageTimeslips) {
    log.Debug("Returning Sage Timeslips reader");
    return NewSageTimeslipsReader(std::move(*file), serviceRatePeriods, expenseRatePeriods);
  }
  // The Excel reader closes the file itself when the workbook cannot serve.
  auto excel = NewExcelReader(std::move(*file), serviceRatePeriods, expenseRatePeriods);
  if (!excel) return std::unexpected(excel.error());
  log.Debug("Returning Excel reader");
  return std::move(*excel);
}

Result<List<Slip>> GetSlips(const std::string& filename, std::string_view format, const RatePeriods& serviceRatePeriods,
                            const MappingsBySlipType& mappings, const RatePeriods& expenseRatePeriods) {
  const auto& log = importLog();
  log.Debug("enter", kv("func", "GetSlips"), kv("filename", filename), kv("format", format),
            kv("serviceRatePeriods", serviceRatePeriods), kv("expenseRatePeriods", expenseRatePeriods),
            kv("mappings", mappings));
  auto reader = NewReader(filename, format, serviceRatePeriods, expenseRatePeriods);
  if (!reader) return fail("failed to read file with: {}", reader.error().message);

  List<Slip> slips = List<Slip>::makeEmpty();
  std::size_t text = 0;
  // Each slip is read where the list keeps it while the list has room for it. Otherwise it is read
  // aside: the list grows only for a slip that is there, and a slip past the most an import may
  // add is refused without growing it.
  Slip aside;
  for (;;) {
    const bool inPlace = slips.size() < slips.capacity() && slips.size() < kMaxImportSlips;
    if (!inPlace) aside = Slip{};
    auto read = (*reader)->ReadInto(inPlace ? slips.emplace_back() : aside);
    if (!read) {
      if (inPlace) slips.pop_back();
      if (read.error().kind == ReadStop::EmptyRow) continue;
      if (read.error().kind == ReadStop::EndOfInput) break;
      (void)(*reader)->Close();
      return std::unexpected(read.error().error);
    }
    if (!inPlace) {
      if (slips.size() == kMaxImportSlips) {
        (void)(*reader)->Close();
        return fail("the file holds more than {} slips, the most one import may add", kMaxImportSlips);
      }
      slips.push_back(std::move(aside));
    }
    Slip& slip = slips.back();
    if (slip.Description.size() > kMaxDescriptionCharacters &&
        characterCount(slip.Description) > kMaxDescriptionCharacters) {
      (void)(*reader)->Close();
      return fail("the description of slip {} is longer than {} characters, the most one slip may hold",
                  slips.size(), kMaxDescriptionCharacters);
    }
    text += textBytes(slip);
    if (text > kMaxImportTextBytes) {
      (void)(*reader)->Close();
      return fail("the slips hold more than {} MB of text, the most one import may add", kMaxImportTextBytes >> 20);
    }
    // Each slip is checked and mapped while it is at hand, not in further passes over the list.
    validate(slip);
    autoMap(slip, mappings);
    if (slips.size() == 1) {
      // A share of 0 is a reader that cannot tell.
      const double share = (*reader)->FractionRead();
      if (share > 0 && share < kLargeFileFirstShare) platform::reserveWithLargePages(slips, kSlipsBeforeEstimate);
    }
    if (slips.size() == kSlipsBeforeEstimate) reserveForWholeFile(slips, (*reader)->FractionRead());
  }
  log.Debug("exit", kv("func", "GetSlips"), kv("slips", slips));
  (void)(*reader)->Close();
  return slips;
}

void validate(Slip& slip) {
  List<std::string>& errors = slip.ValidationErrors;
  errors.clear();
  errors.markFilled();
  if (slip.Date.isZero()) errors.push_back("Invalid date");
  if (!(slip.Units > 0)) errors.push_back("Invalid units");
  if (!(slip.Rate > 0)) errors.push_back("Invalid rate");
  if (!errors.empty()) slip.Type = slip_type::Skipped;
}

namespace {
// The mapping tables are small, and their keys mostly differ in length: a walk that tests for
// equality, lengths first, finds a key with fewer byte comparisons than the tree, which orders the
// bytes at every node it passes.
constexpr std::size_t kWalkedTableSize = 16;

template <typename Table>
typename Table::const_iterator findKey(const Table& table, const std::string& key) {
  if (table.size() > kWalkedTableSize) return table.find(key);
  return std::ranges::find_if(table, [&](const auto& entry) { return entry.first == key; });
}
}  // namespace

void autoMap(Slip& slip, const MappingsBySlipType& mappings) {
  auto table = findKey(mappings, slip.Type);
  if (table == mappings.end() || !table->second) return;
  auto code = findKey(*table->second, slip.Category);
  if (code != table->second->end()) slip.CJACode = code->second;
}

}  // namespace quorvel::imports
