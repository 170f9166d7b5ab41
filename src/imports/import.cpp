#include "imports/import.hpp"

#include <algorithm>

#include "common/logging.hpp"
#include "imports/csv_readers.hpp"
#include "imports/excel_reader.hpp"
#include "imports/recognise.hpp"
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
// A voucher type as the interface writes it: "CJA-20" is "CJA 20".
std::string voucherTypeText(std::string_view voucherType) {
  std::string text(voucherType);
  std::replace(text.begin(), text.end(), '-', ' ');
  return text;
}

// Why a workbook cannot serve as a template, told plainly with the reader's reason beneath.
Error workbookProblem(const Error& reason) {
  if (reason.message.starts_with(kNotATemplate)) {
    return fileProblem(
        "This file is not an Excel template: cell A6 of its first sheet holds no template title (CJA20 Template, "
        "CJA21 Template, \u2026)",
        reason.message);
  }
  if (reason.message.starts_with(kNotAWorkbook)) {
    return fileProblem("This file is not an Excel template: it is not an Excel workbook (.xlsx)", reason.message);
  }
  return fileProblem("This Excel workbook could not be read", reason.message);
}
}  // namespace

Result<std::unique_ptr<Reader>> NewReader(const std::string& filename, std::string_view format,
                                          const RatePeriods& serviceRatePeriods,
                                          const RatePeriods& expenseRatePeriods, std::string_view voucherType) {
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
    return std::unexpected(
        fileProblem("The file could not be opened", fmt::format("failed to open file with: {}", file.error().message)));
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
  if (!excel) return std::unexpected(workbookProblem(excel.error()));
  // The template of one voucher type is laid out and priced for it: in a bill of another type its
  // slips would be read from the wrong columns or priced from the wrong table.
  const auto* workbook = dynamic_cast<const ExcelReader*>(excel->get());
  if (!voucherType.empty() && workbook != nullptr && workbook->voucherType() != voucherType) {
    const std::string found = voucherTypeText(workbook->voucherType()), wanted = voucherTypeText(voucherType);
    (void)(*excel)->Close();
    return std::unexpected(fileProblem(
        fmt::format("This is a {} template and this bill is a {} voucher: download the {} template (in the Excel "
                    "guide below), fill it in and import that",
                    found, wanted, wanted),
        fmt::format("cell A6 names the {} template; the bill's voucher type is {}", workbook->voucherType(),
                    voucherType)));
  }
  log.Debug("Returning Excel reader");
  return std::move(*excel);
}

Result<List<Slip>> GetSlips(const std::string& filename, std::string_view format, const RatePeriods& serviceRatePeriods,
                            const MappingsBySlipType& mappings, const RatePeriods& expenseRatePeriods,
                            std::string_view voucherType) {
  const auto& log = importLog();
  log.Debug("enter", kv("func", "GetSlips"), kv("filename", filename), kv("format", format),
            kv("serviceRatePeriods", serviceRatePeriods), kv("expenseRatePeriods", expenseRatePeriods),
            kv("mappings", mappings));
  auto reader = NewReader(filename, format, serviceRatePeriods, expenseRatePeriods, voucherType);
  if (!reader) {
    if (isFileProblem(reader.error())) return std::unexpected(reader.error());
    return fail("failed to read file with: {}", reader.error().message);
  }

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

Result<std::size_t> CountSlips(const std::string& filename, std::string_view format,
                               const RatePeriods& serviceRatePeriods, const RatePeriods& expenseRatePeriods,
                               std::string_view voucherType) {
  if (isSupportedFormat(format)) {
    if (auto problem = checkExportFile(filename, format)) return std::unexpected(*problem);
  }
  auto reader = NewReader(filename, format, serviceRatePeriods, expenseRatePeriods, voucherType);
  if (!reader) return std::unexpected(reader.error());
  std::size_t slips = 0, emptyRows = 0;
  for (;;) {
    auto read = (*reader)->Read();
    if (read) {
      ++slips;
      continue;
    }
    if (read.error().kind == ReadStop::EmptyRow) {
      ++emptyRows;
      continue;
    }
    if (read.error().kind == ReadStop::EndOfInput) break;
    (void)(*reader)->Close();
    const Error& error = read.error().error;
    if (isFileProblem(error)) return std::unexpected(error);
    return std::unexpected(fileProblem("The file could not be read", error.message));
  }
  (void)(*reader)->Close();
  if (slips > 0) return slips;
  if (format == import_source::Excel) {
    return std::unexpected(fileProblem("This file has no slips: the template's slip rows are empty",
                                       fmt::format("{} empty rows below the headings", emptyRows)));
  }
  if (emptyRows > 0) {
    return std::unexpected(fileProblem("This file has no slips: it holds only column headings and empty rows",
                                       fmt::format("{} empty rows below the heading row", emptyRows)));
  }
  return std::unexpected(
      fileProblem("This file has no slips: it holds only column headings", "no row below the heading row"));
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
