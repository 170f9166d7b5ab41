// Reading of Excel workbooks (.xlsx): the sheets of a workbook and the texts its cells display.
//
// A workbook comes from outside, so every size is bounded: the bytes inflated from the archive
// (in all and per entry, and their ratio to the compressed size), the rows and columns of a sheet
// (Excel's own maximum), the cells a sheet may spread out to, the length of one cell's text and
// the text of a whole sheet, a number format code (255 characters, Excel's own maximum), and the
// elements and attributes of a part (xml::Limits). Each number format is read once, however many
// cell formats name it and cells show it.
// Anything beyond a bound is refused with an error; nothing is trusted from the archive's
// directory alone.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace quorvel::imports::xlsx {

struct Limits {
  std::size_t maxInflatedBytes = 64u << 20;  // everything read from the archive together
  std::size_t maxEntryBytes = 48u << 20;     // one part of the archive
  std::size_t maxRatio = 200;                // inflated bytes per compressed byte, beyond 1 MiB
  std::size_t maxRows = 1'048'576;
  std::size_t maxColumns = 16'384;
  std::size_t maxCells = 2'000'000;  // cells of a sheet once rows are filled up to their last cell
  std::size_t maxCellBytes = 128u << 10;  // one cell's text (Excel holds up to 32,767 characters)
  // The texts of a sheet's cells together. Shared strings let a small file show one long text in
  // every row, so this is counted on the texts as displayed, each repetition again.
  std::size_t maxSheetTextBytes = 32u << 20;
};

// One row: the displayed texts of its cells from column A to the last cell that shows something.
using SheetRow = std::vector<std::string>;

class Workbook {
 public:
  // Opens a workbook held in memory; reads its list of sheets, shared strings and styles.
  static Result<Workbook> open(std::string bytes, const Limits& limits = {});

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  // The sheet names in workbook order.
  const std::vector<std::string>& sheetNames() const;

  // Every row of a sheet (by its position in sheetNames), from row 1 to the last row with a cell
  // that shows something. Rows and cells missing from the file stand as empty texts.
  Result<std::vector<SheetRow>> rows(std::size_t sheet) const;

  // Releases the archive; a second call does nothing.
  void close();

 private:
  struct State;
  explicit Workbook(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The text Excel displays for a number under a number format code ("General", "0.00",
// "m/d/yyyy", "d-mmm-yy h:mm AM/PM", ...). Dates count days from the 1900 system's day 0
// (with its 29 February 1900) or, with date1904, from 1 January 1904.
std::string formatNumber(double value, std::string_view formatCode, bool date1904);

// The built-in format code of a number format id (ids 0 to 49), empty for an unknown id.
std::string_view builtinNumberFormat(int id);

}  // namespace quorvel::imports::xlsx
