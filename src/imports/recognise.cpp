#include "imports/recognise.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "imports/csv.hpp"
#include "imports/reader.hpp"

namespace quorvel::imports {

namespace {

// The complete rows at the start of `head` (a last line that was cut off is dropped), split at
// `separator`; what cannot be parsed ends the list.
std::vector<Row> firstRows(std::string_view head, char separator) {
  const std::size_t end = head.find_last_of('\n');
  std::string_view whole = end == std::string_view::npos ? head : head.substr(0, end + 1);
  CsvParser parser(
      [&whole](char* buffer, std::size_t size) -> Result<std::size_t> {
        const std::size_t n = std::min(size, whole.size());
        std::copy_n(whole.data(), n, buffer);
        whole.remove_prefix(n);
        return n;
      },
      separator, false);
  std::vector<Row> rows;
  while (rows.size() < kRecogniseRows) {
    auto row = parser.next();
    if (!row || !*row) break;
    rows.push_back(std::move(**row));
  }
  return rows;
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

std::string_view recogniseExportFile(const std::string& path) {
  auto file = ImportFile::open(path);
  if (!file) return {};
  std::string head(kRecogniseBytes, '\0');
  std::size_t filled = 0;
  while (filled < head.size()) {
    auto n = (*file)->read(head.data() + filled, head.size() - filled);
    if (!n || *n == 0) break;
    filled += *n;
  }
  (void)(*file)->close();
  head.resize(filled);
  return recogniseExport(head);
}

}  // namespace quorvel::imports
