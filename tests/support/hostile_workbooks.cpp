#include "support/hostile_workbooks.hpp"

#include <cstdint>

#include "support/zip_writer.hpp"

namespace quorvel::testing {

namespace {

constexpr const char* kNamespaces =
    R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Text that deflate cannot shrink much, in a comment: it makes a part's compressed size large
// enough that a part of tens of megabytes stays below the reader's bound on the inflation ratio.
std::string incompressibleComment(std::size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "<!--";
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    out += kAlphabet[(state >> 58) & 63];
  }
  return out + "-->";
}

// Cells of one column, each in its own row, showing `value` under cell format `style`.
std::string numberColumn(std::size_t rows, const std::string& value, const std::string& style = "1") {
  return repeat("<row><c s=\"" + style + "\"><v>" + value + "</v></c></row>", rows);
}

// Cells of one column whose row i shows `value` under cell format i.
std::string oneStylePerRow(std::size_t rows, const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < rows; ++i) out += "<row><c s=\"" + std::to_string(i) + "\"><v>" + value + "</v></c></row>";
  return out;
}

std::string styles(const std::string& numFmts, const std::string& cellXfs) {
  return "<numFmts>" + numFmts + "</numFmts><cellXfs>" + cellXfs + "</cellXfs>";
}

std::string numFmt(int id, const std::string& code) {
  return "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + code + "\"/>";
}

// "d d d ... d": 128 days, 255 characters, shown as "1 1 ... 1" on 1 March 2023.
const std::string kDayCode = "d" + repeat(" d", 127);
const std::string kDayText = "1" + repeat(" 1", 127);

// An entry deflated at zlib's best level.
ZipEntry entry(std::string name, std::string content) { return {std::move(name), std::move(content), true, 9}; }

std::vector<ZipEntry> workbookEntries(const std::string& sheetData, const std::string& stylesXml = "",
                                      const std::string& sharedStrings = "") {
  std::vector<ZipEntry> entries = {
      entry("_rels/.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
       R"(</Relationships>)"),
      entry("xl/workbook.xml", std::string("<workbook ") + kNamespaces +
                              R"(><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>)"),
      entry("xl/_rels/workbook.xml.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
       R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
       R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
       R"(</Relationships>)"),
      entry("xl/worksheets/sheet1.xml",
            std::string("<worksheet ") + kNamespaces + "><sheetData>" + sheetData + "</sheetData></worksheet>"),
  };
  if (!sharedStrings.empty())
    entries.push_back(entry("xl/sharedStrings.xml", std::string("<sst ") + kNamespaces + ">" + sharedStrings + "</sst>"));
  if (!stylesXml.empty())
    entries.push_back(
        entry("xl/styles.xml", std::string("<styleSheet ") + kNamespaces + ">" + stylesXml + "</styleSheet>"));
  return entries;
}

}  // namespace

std::string smallWorkbook(const std::string& sheetData, const std::string& stylesXml, const std::string& sharedStrings) {
  return writeZip(workbookEntries(sheetData, stylesXml, sharedStrings));
}

namespace {

HostileWorkbook refused(std::string name, std::string bytes, std::string refusal) {
  HostileWorkbook workbook;
  workbook.name = std::move(name);
  workbook.bytes = std::move(bytes);
  workbook.refusal = std::move(refusal);
  return workbook;
}

HostileWorkbook read(std::string name, std::string bytes, std::size_t rows, std::vector<HostileWorkbook::Cell> cells) {
  HostileWorkbook workbook;
  workbook.name = std::move(name);
  workbook.bytes = std::move(bytes);
  workbook.rows = rows;
  workbook.cells = std::move(cells);
  return workbook;
}

}  // namespace

std::vector<HostileWorkbook> hostileWorkbooks() {
  std::vector<HostileWorkbook> out;
  const std::string tooLong = "is longer than 255 characters";
  const std::string twoFormats = "<xf numFmtId=\"0\"/><xf numFmtId=\"164\"/>";

  // One long format code that each of 20,000 cell formats names: a copy of it for each would take
  // gigabytes.
  out.push_back(refused("a long format under 20,000 cell formats",
                        smallWorkbook(numberColumn(1, "7"), styles(numFmt(164, std::string(100'000, '0')),
                                                                   repeat("<xf numFmtId=\"164\"/>", 20'000))),
                        "number format 164 " + tooLong));
  // Zero padding to a million digits, one digit at a time, costs CPU by the square of the length.
  out.push_back(refused("a 1,000,000-digit zero padding on one cell",
                        smallWorkbook(numberColumn(1, "7"), styles(numFmt(164, std::string(1'000'000, '0')), twoFormats)),
                        "number format 164 " + tooLong));
  // A format code of 100,000 characters that shows one digit, on 20,000 cells: read again for
  // every cell.
  out.push_back(refused("a 100,000-character format on 20,000 cells",
                        smallWorkbook(numberColumn(20'000, "7"),
                                      styles(numFmt(164, std::string(99'999, '#') + "0"), twoFormats)),
                        "number format 164 " + tooLong));

  // At the bound, 255 characters, formats are read, each once however many cells show it.
  out.push_back(read("a 255-digit zero padding under 50,000 cell formats on 20,000 cells",
                     smallWorkbook(numberColumn(20'000, "7", "49999"),
                                   styles(numFmt(164, std::string(255, '0')), repeat("<xf numFmtId=\"164\"/>", 50'000))),
                     20'000, {{0, 0, std::string(254, '0') + "7"}, {19'999, 0, std::string(254, '0') + "7"}}));
  // A character is counted whole, however many bytes it takes: 255 characters in 760 bytes.
  out.push_back(read("255 characters of three bytes each on 20,000 cells",
                     smallWorkbook(numberColumn(20'000, "7"),
                                   styles(numFmt(164, "&quot;" + repeat("\u20AC", 252) + "&quot;0"), twoFormats)),
                     20'000, {{0, 0, repeat("\u20AC", 252) + "7"}}));
  out.push_back(read("a 255-character date format on 20,000 cells",
                     smallWorkbook(numberColumn(20'000, "44986"), styles(numFmt(164, kDayCode), twoFormats)), 20'000,
                     {{0, 0, kDayText}, {19'999, 0, kDayText}}));
  {
    std::string numFmts, xfs;
    for (int i = 0; i < 20'000; ++i) {
      numFmts += numFmt(164 + i, kDayCode);
      xfs += "<xf numFmtId=\"" + std::to_string(164 + i) + "\"/>";
    }
    out.push_back(read("20,000 date formats of 255 characters, one for each cell",
                       smallWorkbook(oneStylePerRow(20'000, "44986"), styles(numFmts, xfs)), 20'000,
                       {{0, 0, kDayText}, {19'999, 0, kDayText}}));
  }

  // Twelve million empty elements in a sheet of 48 MB: a tree of gigabytes.
  out.push_back(refused("12,000,000 tiny elements in one sheet",
                        smallWorkbook(incompressibleComment(330'000) + repeat("<a/>", 12'000'000)),
                        "holds more than 4000000 elements"));
  // Nine million empty attributes on one element: the same tree by its attributes.
  out.push_back(refused("9,000,000 attributes on one element",
                        smallWorkbook(incompressibleComment(330'000) + "<a" + repeat(" b=\"\"", 9'000'000) + "/>"),
                        "holds more than 4000000 attributes"));

  {
    // The sheet's part says 1 hour; an entry before it, whose name differs only in case, says
    // 100: a reader that matches names without regard to case takes the first, one that matches
    // them exactly takes the second.
    std::vector<ZipEntry> entries = workbookEntries(numberColumn(1, "1"));
    entries.insert(entries.begin() + 3, entry("xl/worksheets/Sheet1.xml", "<worksheet><sheetData>" +
                                                                              numberColumn(1, "100") + "</sheetData></worksheet>"));
    out.push_back(refused("two sheet entries whose names differ only in case", writeZip(entries),
                          "names differ only in case"));
    // A reader that takes the last of two entries of one name reads 1 hour, ours the first.
    entries[3].name = "xl/worksheets/sheet1.xml";
    out.push_back(refused("a sheet entry named twice", writeZip(entries),
                          "holds two entries named xl/worksheets/sheet1.xml"));
  }
  return out;
}

}  // namespace quorvel::testing
