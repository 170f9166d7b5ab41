// Workbooks an attacker may send, generated: each aims at one cost of reading a workbook (the
// memory its styles take, the CPU its number formats take, the XML tree of a part, entries of
// the archive that two readers would tell apart differently). The workbook tests check that each
// is refused or read as it should be; bench/workbook_bench measures the CPU time and peak memory
// of importing each.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel::testing {

struct HostileWorkbook {
  struct Cell {
    std::size_t row, column;  // from 0, in the first sheet
    std::string text;
  };
  std::string name;
  std::string bytes;
  // What the refusal says; empty when the workbook must be read.
  std::string refusal;
  // When read: the number of rows of the first sheet and some of its cells.
  std::size_t rows = 0;
  std::vector<Cell> cells;
};

std::vector<HostileWorkbook> hostileWorkbooks();

// A workbook of one sheet from the XML inside its parts' document elements; shared strings and
// styles are left out when empty. The entries are deflated at zlib's best level.
std::string smallWorkbook(const std::string& sheetData, const std::string& styles = "",
                          const std::string& sharedStrings = "");

}  // namespace quorvel::testing
