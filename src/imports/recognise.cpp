#include "imports/recognise.hpp"

#include <algorithm>
#include <cctype>
#include <array>
#include <vector>

#include "imports/csv.hpp"
#include "imports/csv_readers.hpp"
#include "imports/reader.hpp"

namespace quorvel::imports {

namespace {

// The rows a reader would read from the start of the file, and the parser's error when the rows
// stopped at one. Unless `whole` (the head is all of the file), a last line that was cut off is
// dropped.
struct FirstRows {
  std::vector<Row> rows;
  std::optional<Error> error;
};

FirstRows readFirstRows(std::string_view head, bool whole, char separator, bool equalFieldCounts) {
  std::string_view text = head;
  if (!whole) {
    const std::size_t end = head.find_last_of('\n');
    text = end == std::string_view::npos ? std::string_view{} : head.substr(0, end + 1);
  }
  CsvParser parser(
      [&text](char* buffer, std::size_t size) -> Result<std::size_t> {
        const std::size_t n = std::min(size, text.size());
        std::copy_n(text.data(), n, buffer);
        text.remove_prefix(n);
        return n;
      },
      separator, equalFieldCounts);
  FirstRows first;
  while (first.rows.size() < kRecogniseRows) {
    auto row = parser.next();
    if (!row) {
      first.error = row.error();
      break;
    }
    if (!*row) break;
    first.rows.push_back(std::move(**row));
  }
  return first;
}

// The complete rows at the start of `head` (a head of a single line is taken whole), split at
// `separator`; what cannot be parsed ends the list.
std::vector<Row> firstRows(std::string_view head, char separator) {
  return readFirstRows(head, head.find('\n') == std::string_view::npos, separator, false).rows;
}

bool fieldIs(const Row& row, std::size_t index, std::initializer_list<std::string_view> values) {
  return index < row.size() && std::ranges::find(values, std::string_view(row[index])) != values.end();
}

// Data rows (after the header) that a test accepts: at least one, and no more than half refused,
// since exports carry the odd note or subtotal row.
template <typename Test>
bool rowsLookLike(const std::vector<Row>& rows, Test test) {
  std::size_t yes = 0, no = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) (test(rows[i]) ? yes : no)++;
  return yes > 0 && yes >= no;
}

}  // namespace

std::string_view recogniseExport(std::string_view head) {
  if (head.starts_with(std::string_view("PK\x03\x04", 4))) return import_source::Excel;
  const std::string_view firstLine = head.substr(0, head.find('\n'));
  if (firstLine.find('\t') != std::string_view::npos) {
    const auto rows = firstRows(head, '\t');
    if (rowsLookLike(rows, [](const Row& r) { return fieldIs(r, 8, {"Timed", "Expense", "Mileage", "Quantity"}); }))
      return import_source::BillingsPro;
    return {};
  }
  const auto rows = firstRows(head, ',');
  if (rows.empty()) return {};
  static constexpr std::array<std::string_view, 4> sageNames{"Transaction Type (Short)", "Transaction Date",
                                                             "Time Spent (optional rounding)", "Activity Nickname 1"};
  const Row& header = rows.front();
  const auto named = std::ranges::count_if(sageNames, [&](std::string_view name) {
    return std::ranges::find(header, name) != header.end();
  });
  std::vector<std::string_view> found;
  if (named >= 2) found.push_back(import_source::SageTimeslips);
  if (rowsLookLike(rows, [](const Row& r) { return fieldIs(r, 0, {"TimeEntry", "ExpenseEntry"}); }))
    found.push_back(import_source::Clio);
  if (rowsLookLike(rows, [](const Row& r) { return r.size() >= 15 && fieldIs(r, 0, {"Time", "Expense"}); }))
    found.push_back(import_source::TimeSolv);
  return found.size() == 1 ? found.front() : std::string_view{};
}

namespace {

// The first kRecogniseBytes bytes of a file, and whether that is all of it.
struct Head {
  std::string bytes;
  bool whole = false;
};

Result<Head> readHead(const std::string& path) {
  auto file = ImportFile::open(path);
  if (!file) return std::unexpected(file.error());
  Head head{std::string(kRecogniseBytes + 1, '\0'), false};
  std::size_t filled = 0;
  while (filled < head.bytes.size()) {
    auto n = (*file)->read(head.bytes.data() + filled, head.bytes.size() - filled);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    filled += *n;
  }
  (void)(*file)->close();
  head.whole = filled <= kRecogniseBytes;
  head.bytes.resize(std::min(filled, kRecogniseBytes));
  return head;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view withoutMark(std::string_view text) {
  return text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

bool sameText(std::string_view a, std::string_view b) {
  auto trim = [](std::string_view t) {
    const auto first = t.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::string_view{};
    return t.substr(first, t.find_last_not_of(" \t") - first + 1);
  };
  a = trim(a);
  b = trim(b);
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// How the file starts, for support: its first line (at most 40 bytes), bytes outside printable
// ASCII written as \xNN.
std::string describeStart(std::string_view head) {
  std::string_view line = head.substr(0, std::min(head.find_first_of("\r\n"), std::size_t{40}));
  std::string shown;
  for (char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
      shown += c;
    } else {
      shown += fmt::format("\\x{:02X}", byte);
    }
  }
  return fmt::format("the file begins \"{}{}\"", shown, line.size() < head.size() ? "..." : "");
}

std::string joined(const std::vector<std::string_view>& texts, std::string_view last) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += i + 1 == texts.size() ? last : ", ";
    out += texts[i];
  }
  return out;
}

// "a Clio export", "an Excel template".
std::string exportOf(std::string_view program) { return fmt::format("a {} export", program); }

}  // namespace

std::string_view recogniseExportFile(const std::string& path) {
  auto head = readHead(path);
  return head ? recogniseExport(head->bytes) : std::string_view{};
}

std::optional<Error> checkExport(std::string_view head, bool whole, std::string_view format) {
  const std::string_view content = withoutMark(head);
  if (whole && content.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) {
    return fileProblem("This file has no slips: it is empty",
                       head.empty() ? "the file holds no bytes" : "the file holds nothing but white space");
  }
  if (format == import_source::Excel) {
    constexpr std::string_view notWorkbook = "This file is not an Excel template: it is not an Excel workbook (.xlsx)";
    if (!head.starts_with(std::string_view("PK\x03\x04", 4))) return fileProblem(notWorkbook, describeStart(head));
    // Word and PowerPoint documents are zip archives too; their parts lie in folders of their own.
    if (head.find("xl/") == std::string_view::npos) {
      if (head.find("word/") != std::string_view::npos) {
        return fileProblem(notWorkbook, "the file is a zip archive holding a Word document");
      }
      if (head.find("ppt/") != std::string_view::npos) {
        return fileProblem(notWorkbook, "the file is a zip archive holding a PowerPoint presentation");
      }
    }
    return std::nullopt;
  }
  const ExportShape* shape = exportShape(format);
  if (shape == nullptr) return std::nullopt;
  const std::string_view program = programName(format);
  FirstRows first = readFirstRows(head, whole, shape->separator, shape->equalFieldCounts);
  if (!first.rows.empty() && !first.rows.front().empty()) {
    std::string& name = first.rows.front().front();
    name = std::string(withoutMark(name));
  }
  const std::string detail = first.error ? first.error->message : describeStart(head);

  const auto kindMatches = [&](const Row& row) {
    if (row.size() < shape->minFields || shape->kindColumn >= row.size()) return false;
    const std::string& kind = row[shape->kindColumn];
    return std::ranges::any_of(shape->kinds, [&](std::string_view k) {
      return shape->kindsIgnoreCase ? sameText(kind, k) : kind == k;
    });
  };
  // The rows below the heading row, rows of nothing left out: at least one, and no more than half
  // of another kind, since exports carry the odd note or subtotal row.
  std::size_t yes = 0, no = 0;
  for (std::size_t i = 1; i < first.rows.size(); ++i) {
    if (!isEmptyRow(first.rows[i])) (kindMatches(first.rows[i]) ? yes : no)++;
  }
  const bool rowsMatch = yes > 0 && yes >= no;
  if (rowsMatch) return std::nullopt;

  const Row heading = first.rows.empty() ? Row{} : first.rows.front();
  if (!shape->leadingHeadings.empty() || !shape->namedHeadings.empty()) {
    const bool leading = !shape->leadingHeadings.empty() && heading.size() >= 2 &&
                         sameText(heading[0], shape->leadingHeadings[0]) &&
                         sameText(heading[1], shape->leadingHeadings[1]);
    const bool named = std::ranges::any_of(heading, [&](const std::string& field) {
      return std::ranges::any_of(shape->namedHeadings, [&](std::string_view name) { return sameText(field, name); });
    });
    if (leading || named) return std::nullopt;
    std::vector<std::string_view> shown = shape->leadingHeadings.empty() ? shape->namedHeadings : shape->leadingHeadings;
    shown.resize(std::min<std::size_t>(shown.size(), shape->leadingHeadings.empty() ? 2 : 3));
    return fileProblem(fmt::format("This file is not {}: it has no {} column headings ({}, \u2026)", exportOf(program),
                                   program, joined(shown, ", ")),
                       detail);
  }
  // A heading row alone, as wide as the program's rows, is an export without entries.
  if (yes + no == 0 && !first.rows.empty() && heading.size() >= shape->minFields) return std::nullopt;
  return fileProblem(
      fmt::format("This file is not {}: its rows are not {} entries, which have at least {} {} columns with {} in "
                  "column {}",
                  exportOf(program), program, shape->minFields, shape->separator == '\t' ? "tab-separated" : "comma-separated",
                  joined(shape->kinds, " or "), shape->kindColumn + 1),
      detail);
}

std::optional<Error> checkExportFile(const std::string& path, std::string_view format) {
  auto head = readHead(path);
  if (!head) return fileProblem("The file could not be opened", head.error().message);
  return checkExport(head->bytes, head->whole, format);
}

}  // namespace quorvel::imports
