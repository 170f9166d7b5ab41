/*
 * Tests how workbook bytes become rows of displayed text, and which bytes are refused.
 * Workbook::open takes the archive, the workbook part and the shared strings; a sheet is inflated
 * and parsed when rows is called, so its errors appear there and not on opening. The inputs are
 * written by libxlsxwriter, put together from XML parts, or made by replacing or damaging parts of
 * a good archive. Refusals are compared by a piece of their message, so that a case cannot pass by
 * failing for another reason.
 */
#include "imports/xlsx_workbook.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/hostile_workbooks.hpp"
#include "xlsx_test_support.hpp"

namespace quorvel::imports::xlsx {
namespace {

using quorvel::testing::entryOf;
using quorvel::testing::handMadeWorkbook;
using quorvel::testing::makeZip;
using quorvel::testing::replaceEntry;
using quorvel::testing::writeWorkbook;
using Rows = std::vector<SheetRow>;

lxw_datetime at(int year, int month, int day, int hour = 0, int minute = 0) {
  return {year, month, day, hour, minute, 0};
}

// A workbook as a user's spreadsheet program writes it: shared strings, numbers, dates under
// several formats, gaps between cells and rows, and a second sheet.
std::string mixedWorkbook() {
  return writeWorkbook([](lxw_workbook* wb) {
    lxw_worksheet* first = workbook_add_worksheet(wb, "First");
    lxw_worksheet* second = workbook_add_worksheet(wb, "Second");
    // Serves plain numbers as well as dates. Each call adds a format that belongs to the workbook,
    // so nothing is freed here.
    auto dateFormat = [&](const char* code) {
      lxw_format* f = workbook_add_format(wb);
      format_set_num_format(f, code);
      return f;
    };
    // The bold style gives the blank cell a format, without which libxlsxwriter would not write it
    // at all.
    lxw_format* blankStyled = workbook_add_format(wb);
    format_set_bold(blankStyled);

    // Rows and columns count from 0 in libxlsxwriter, so 0, 2 is C1 and row 3 below is row 4 of
    // the sheet.
    worksheet_write_string(first, 0, 0, "Service", nullptr);
    worksheet_write_number(first, 0, 2, 2.5, nullptr);  // B1 left out
    worksheet_write_blank(first, 0, 5, blankStyled);    // a styled blank cell at the end of the row
    worksheet_write_string(first, 0, 6, "", nullptr);

    worksheet_write_number(first, 3, 0, 12.4, nullptr);  // rows 2 and 3 left out
    worksheet_write_number(first, 3, 1, 164, nullptr);
    // The sum is 0.30000000000000004 as a double and has to be shown as 0.3.
    worksheet_write_number(first, 3, 2, 0.1 + 0.2, nullptr);
    worksheet_write_number(first, 3, 3, 12.4, dateFormat("0.00"));
    // The section after the semicolon is for negative numbers and brings its own parentheses, so
    // the minus sign goes: (1,234.50).
    worksheet_write_number(first, 3, 4, -1234.5, dateFormat("#,##0.00;(#,##0.00)"));
    worksheet_write_number(first, 3, 5, 0.256, dateFormat("0%"));

    // The same day runs through several formats, so the differences in the expected texts come
    // from the format codes. In "m/d/yyyy h:mm" the first m is the month, and the mm after the
    // hour means minutes.
    lxw_datetime march1 = at(2023, 3, 1), afternoon = at(2023, 3, 1, 14, 30);
    worksheet_write_datetime(first, 4, 0, &march1, dateFormat("m/d/yyyy"));
    worksheet_write_datetime(first, 4, 1, &march1, dateFormat("mm/dd/yyyy"));
    worksheet_write_datetime(first, 4, 2, &march1, dateFormat("yyyy-mm-dd"));
    worksheet_write_datetime(first, 4, 3, &march1, dateFormat("d-mmm-yy"));
    worksheet_write_datetime(first, 4, 4, &afternoon, dateFormat("m/d/yyyy h:mm"));
    worksheet_write_datetime(first, 4, 5, &afternoon, dateFormat("h:mm AM/PM"));
    worksheet_write_datetime(first, 4, 6, &march1, dateFormat("[$-409]dddd, mmmm d, yyyy"));
    worksheet_write_datetime(first, 4, 7, &march1, dateFormat("\"Due\" m/d"));

    worksheet_write_string(second, 0, 0, "elsewhere", nullptr);
  });
}

TEST(XlsxWorkbook, ReadsSheetsInOrderWithDisplayedTexts) {
  auto workbook = Workbook::open(mixedWorkbook());
  ASSERT_TRUE(workbook) << workbook.error().message;
  EXPECT_EQ(workbook->sheetNames(), (std::vector<std::string>{"First", "Second"}));

  auto rows = workbook->rows(0);
  ASSERT_TRUE(rows) << rows.error().message;
  // A row ends at its last cell with text: F1 and G1 are empty and leave nothing, while the gap at
  // B1 stays as an empty string to keep C1 in its column. The two skipped rows stay as empty rows,
  // so an index plus one is the row number in the sheet.
  Rows expected = {
      {"Service", "", "2.5"},
      {},
      {},
      {"12.4", "164", "0.3", "12.40", "(1,234.50)", "26%"},
      {"3/1/2023", "03/01/2023", "2023-03-01", "1-Mar-23", "3/1/2023 14:30", "2:30 PM", "Wednesday, March 1, 2023",
       "Due 3/1"},
  };
  EXPECT_EQ(*rows, expected);

  auto second = workbook->rows(1);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (Rows{{"elsewhere"}}));
  // There are two sheets, so index 2 is one past the end and gives an error.
  EXPECT_FALSE(workbook->rows(2));
}

TEST(XlsxWorkbook, Date1904SystemShiftsSerials) {
  std::string bytes = writeWorkbook([](lxw_workbook* wb) {
    lxw_worksheet* sheet = workbook_add_worksheet(wb, nullptr);
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "m/d/yyyy");
    // Serial 0 tells the two systems apart at their start: it is shown as 1/0/1900 in one and is
    // the real first day, 1/1/1904, in the other.
    worksheet_write_number(sheet, 0, 0, 0, date);
    worksheet_write_number(sheet, 0, 1, 43524, date);
  });
  auto as1900 = Workbook::open(bytes);
  ASSERT_TRUE(as1900);
  EXPECT_EQ(*as1900->rows(0), (Rows{{"1/0/1900", "2/28/2019"}}));

  std::string workbookXml = entryOf(bytes, "xl/workbook.xml");
  auto pr = workbookXml.find("<workbookPr");
  ASSERT_NE(pr, std::string::npos);
  // The 11 is the length of "<workbookPr", so the attribute lands right after the element's name.
  // The 1904 system starts 1462 days later: 43524 + 1462 = 44986, which the 1900 system shows as
  // 3/1/2023.
  workbookXml.insert(pr + 11, " date1904=\"1\"");
  auto as1904 = Workbook::open(replaceEntry(bytes, "xl/workbook.xml", workbookXml));
  ASSERT_TRUE(as1904) << as1904.error().message;
  EXPECT_EQ(*as1904->rows(0), (Rows{{"1/1/1904", "3/1/2023"}}));
}

TEST(XlsxWorkbook, ReadsEveryKindOfCell) {
  // A formula cell shows its stored value and is not calculated. A row or cell without a reference
  // follows the one before it, so the second row is row 2 with A2 and B2. The next row says 5,
  // which leaves rows 3 and 4 empty, and its B5 leaves an empty A5.
  std::string sheet =
      R"(<row r="1">)"
      R"(<c r="A1" t="s"><v>0</v></c>)"                                             // plain shared string
      R"(<c r="B1" t="s"><v>1</v></c>)"                                             // rich text with a phonetic run
      R"(<c r="C1" t="inlineStr"><is><t xml:space="preserve"> padded </t></is></c>)"  // inline, spaces kept
      R"(<c r="D1" t="b"><v>1</v></c><c r="E1" t="b"><v>0</v></c>)"
      R"(<c r="F1" t="e"><v>#DIV/0!</v></c>)"
      R"(<c r="G1" t="str"><f>A1&amp;"!"</f><v>Court!</v></c>)"
      R"(<c r="H1"><f>1+1.5</f><v>2.5</v></c>)"
      R"(<c r="I1" s="1"><v>44986</v></c>)"
      R"(<c r="J1" t="s"><v>2</v></c>)"                                             // escaped characters
      R"(</row>)"
      R"(<row><c><v>1</v></c><c><v>2</v></c></row>)"                                // references left out
      R"(<row r="5"><c r="B5"><v>3</v></c></row>)";
  // Cells refer to these strings by position, counted from 0. The runs of the second are joined to
  // "Travel Miles", and the x of its phonetic run is left out.
  std::string strings =
      R"(<si><t>Court</t></si>)"
      R"(<si><r><t>Travel </t></r><r><rPr><b/></rPr><t>Miles</t></r><rPh sb="0" eb="1"><t>x</t></rPh></si>)"
      R"(<si><t>Fish &amp; chips &lt;3 &#x263A;</t></si>)";
  // The s="1" of I1 picks the second xf, which leads to format 200. The backslashes make the
  // dashes literal, so 44986 becomes 2023-03-01.
  std::string styles =
      R"(<numFmts count="1"><numFmt numFmtId="200" formatCode="yyyy\-mm\-dd"/></numFmts>)"
      R"(<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="200"/></cellXfs>)";
  auto workbook = Workbook::open(handMadeWorkbook(sheet, strings, styles));
  ASSERT_TRUE(workbook) << workbook.error().message;
  auto rows = workbook->rows(0);
  ASSERT_TRUE(rows) << rows.error().message;
  Rows expected = {
      {"Court", "Travel Miles", " padded ", "TRUE", "FALSE", "#DIV/0!", "Court!", "2.5", "2023-03-01",
       "Fish & chips <3 \u263A"},
      {"1", "2"},
      {},
      {},
      {"", "3"},
  };
  EXPECT_EQ(*rows, expected);
}

TEST(XlsxWorkbook, NamespacePrefixedPartsAreRead) {
  // Elements have to be found by their local names here, since each one carries the prefix x. The
  // row says 2 and the cell B2, so an empty row and an empty cell come first.
  std::string sheetXml =
      R"(<?xml version="1.0"?><x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<x:sheetData><x:row r="2"><x:c r="B2" t="inlineStr"><x:is><x:t>prefixed</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>)";
  std::string bytes = replaceEntry(handMadeWorkbook(""), "xl/worksheets/sheet1.xml", sheetXml);
  auto workbook = Workbook::open(bytes);
  ASSERT_TRUE(workbook) << workbook.error().message;
  EXPECT_EQ(*workbook->rows(0), (Rows{{}, {"", "prefixed"}}));
}

TEST(XlsxWorkbook, NumberFormats) {
  struct Case {
    double value;
    const char* code;
    bool date1904;
    const char* expected;
  };
  // Serial 60 is 2/29/1900, which puts 61 on March 1. In 45000.999999 the fraction is 86399.91
  // seconds, which rounds to a full day, so March 15 becomes March 16 at 0:00:00. Brackets count
  // on past a day or an hour: 1.75 days are 42 hours, half a day is 720 minutes. Fraction formats
  // fall back to the decimal number, and so do date formats for values outside the calendar, such
  // as -1 or 3000000, which lies beyond the year 9999. The last case shows that the number of
  // decimals has an upper bound.
  const Case cases[] = {
      {2.5, "General", false, "2.5"},
      {2.5000000000000004, "General", false, "2.5"},
      {-3, "General", false, "-3"},
      {1e20, "General", false, "1e+20"},
      {1234.5678, "#,##0.00", false, "1,234.57"},
      {999, "#,##0", false, "999"},
      {123456, "#,##0", false, "123,456"},
      {1234567, "#,##0", false, "1,234,567"},
      {7, "0,000", false, "0,007"},
      {7, "00000000000000000000", false, "00000000000000000007"},
      {0.5, "#.00", false, ".50"},
      {7, "000", false, "007"},
      {2.5, "0.0#", false, "2.5"},
      {-2, "0.00;[Red]\\(0.00\\)", false, "(2.00)"},
      {0, "0.00;-0.00;\"zero\"", false, "zero"},
      {12345, "0.00E+00", false, "1.23E+04"},
      {1, "\"$\"#,##0.00", false, "$1.00"},
      {1, "[$€-407]#,##0.00", false, "€1.00"},
      {1.5, "# ?/?", false, "1.5"},
      {1, "m/d/yyyy", false, "1/1/1900"},
      {59, "m/d/yyyy", false, "2/28/1900"},
      {60, "m/d/yyyy", false, "2/29/1900"},  // the day the 1900 system counts but never was
      {61, "m/d/yyyy", false, "3/1/1900"},
      {45000.999999, "m/d/yyyy h:mm:ss", false, "3/16/2023 0:00:00"},  // rounds up into the next day
      {1.75, "[h]:mm", false, "42:00"},
      {0.5, "[mm]:ss", false, "720:00"},
      {75.0 / 86400, "[sss]", false, "075"},
      {44986, "d \"of\" mmmm!", false, "1 of March!"},
      {0.5 + 1.5 / 86400, "hh:mm:ss.0", false, "12:00:01.5"},
      {44986, "ddd d mmm yyyy", false, "Wed 1 Mar 2023"},
      {44986, "mmmmm", false, "M"},
      {0, "d/m/yy", true, "1/1/04"},
      {-1, "m/d/yyyy", false, "-1"},  // no date before the first day
      {3e6, "m/d/yyyy", false, "3000000"},
      {std::numeric_limits<double>::quiet_NaN(), "0.##", false, "nan"},
      {std::numeric_limits<double>::infinity(), "m/d/yyyy", false, "inf"},
      {0.5, "0.0000000000000000000000000000000000000000", false, "0.500000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatNumber(c.value, c.code, c.date1904), c.expected) << c.value << " as " << c.code;
  }
  EXPECT_EQ(builtinNumberFormat(14), "m/d/yyyy");
  EXPECT_EQ(builtinNumberFormat(15), "d-mmm-yy");
  // Ids from 164 up are for formats a workbook defines itself, so there is no built-in code to
  // return.
  EXPECT_EQ(builtinNumberFormat(164), "");
}

TEST(XlsxWorkbook, RefusesWhatIsNoWorkbook) {
  std::string good = handMadeWorkbook(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // Half an archive has lost the directory at its end, without which no entry can be found. The
  // last two are sound zip archives, so they get past the zip reader and fail on the workbook
  // part.
  const Case cases[] = {
      {"empty file", "", "not a zip archive"},
      {"text", "Date,Kind\n3/1/2023,Service\n", "not a zip archive"},
      {"truncated", good.substr(0, good.size() / 2), "zip"},
      {"no workbook part", makeZip({{"hello.txt", "hi"}}), "no workbook"},
      {"workbook not XML", replaceEntry(good, "xl/workbook.xml", "<workbook><sheets>"), "not valid XML"},
  };
  for (const auto& c : cases) {
    auto workbook = Workbook::open(c.bytes);
    // All of these must fail on opening, before a sheet is asked for.
    ASSERT_FALSE(workbook) << c.name;
    EXPECT_NE(workbook.error().message.find(c.error), std::string::npos) << c.name << ": " << workbook.error().message;
  }
}

TEST(XlsxWorkbook, RefusesZipBombQuickly) {
  // 200 MiB of zeros deflate to about 200 KiB.
  std::string zeros(200u << 20, '\0');
  std::string bytes = replaceEntry(handMadeWorkbook(""), "xl/worksheets/sheet1.xml", zeros);
  // Gives back the 200 MiB before reading starts, so the test does not hold them alongside what
  // the reader needs.
  zeros.clear();
  zeros.shrink_to_fit();
  ASSERT_LT(bytes.size(), 2u << 20);

  auto workbook = Workbook::open(bytes);
  // Opening succeeds because the sheet is not inflated yet; the refusal has to come from rows.
  ASSERT_TRUE(workbook) << workbook.error().message;
  auto rows = workbook->rows(0);
  ASSERT_FALSE(rows);
  EXPECT_NE(rows.error().message.find("inflates"), std::string::npos) << rows.error().message;

  // The same bomb as the shared strings stops the workbook from opening.
  auto asStrings = Workbook::open(replaceEntry(handMadeWorkbook("", "<si><t>x</t></si>"), "xl/sharedStrings.xml",
                                               std::string(100u << 20, 'a')));
  // Shared strings are read on opening, so here the error comes from there and not from rows.
  ASSERT_FALSE(asStrings);
  EXPECT_NE(asStrings.error().message.find("inflates"), std::string::npos) << asStrings.error().message;
}

TEST(XlsxWorkbook, BoundsTheSheet) {
  // The last cell Excel allows is read without filling the sheet cell by cell.
  auto farthest = Workbook::open(handMadeWorkbook(R"(<row r="1048576"><c r="XFD1048576"><v>1</v></c></row>)"));
  ASSERT_TRUE(farthest);
  auto rows = farthest->rows(0);
  ASSERT_TRUE(rows) << rows.error().message;
  // These are Excel's own bounds. The letters XFD make 24 * 676 + 6 * 26 + 4 = 16384 columns, so
  // XFE in the cases below is the first one too many.
  ASSERT_EQ(rows->size(), 1048576u);
  // Rows before the first written one hold no cells at all, which keeps a million of them cheap.
  EXPECT_TRUE((*rows)[0].empty());
  ASSERT_EQ(rows->back().size(), 16384u);
  EXPECT_EQ(rows->back().back(), "1");

  // 1100 cells showing one 32,000-byte shared string: 35 MB of text from a few kilobytes.
  std::string sharedInEveryRow;
  // The rows carry no number and are counted in order. 1100 times 32,000 bytes are 35,200,000,
  // above the limit of 32 MB, although each string on its own is allowed.
  for (int r = 1; r <= 1100; ++r) sharedInEveryRow += "<row><c t=\"s\"><v>0</v></c></row>";
  std::string spread;
  // Each row has a single cell, but in the last column, so filling the gaps would take 200 * 16384
  // = 3,276,800 cells.
  for (int r = 1; r <= 200; ++r) spread += "<row r=\"" + std::to_string(r) + "\"><c r=\"XFD" + std::to_string(r) + "\"><v>1</v></c></row>";
  struct Case {
    const char* name;
    std::string sheet;
    const char* error;
  };
  const Case cases[] = {
      {"column past XFD", R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)", "not valid"},
      {"row past the last", R"(<row r="1048577"><c><v>1</v></c></row>)", "out of range"},
      {"bad reference", R"(<row r="1"><c r="1A"><v>1</v></c></row>)", "not valid"},
      {"cells spread over the sheet", spread, "more than"},
      {"huge text", "<row r=\"1\"><c t=\"inlineStr\"><is><t>" + std::string(200000, 'x') + "</t></is></c></row>", "more than"},
      {"one long shared string in every row", sharedInEveryRow, "hold more than 32 MB of text"},
  };
  // Goes into the workbook of each case, but only the last case refers to it.
  const std::string longString = "<si><t>" + std::string(32000, 'x') + "</t></si>";
  for (const auto& c : cases) {
    auto workbook = Workbook::open(handMadeWorkbook(c.sheet, longString));
    // The workbook itself is in order in each case; the bounds are applied while the sheet is
    // read.
    ASSERT_TRUE(workbook) << c.name;
    auto result = workbook->rows(0);
    ASSERT_FALSE(result) << c.name;
    EXPECT_NE(result.error().message.find(c.error), std::string::npos) << c.name << ": " << result.error().message;
  }
}

TEST(XlsxWorkbook, DoctypeEntitiesAreNotExpanded) {
  // Nested entity declarations ("billion laughs") and an external entity: neither is expanded.
  std::string sheetXml =
      R"(<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">)"
      R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY ext SYSTEM "file:///etc/passwd">]>)"
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>&c;</t></is></c><c r="B1" t="inlineStr"><is><t>&ext;</t></is></c></row>)"
      R"(</sheetData></worksheet>)";
  auto workbook = Workbook::open(replaceEntry(handMadeWorkbook(""), "xl/worksheets/sheet1.xml", sheetXml));
  ASSERT_TRUE(workbook);
  auto rows = workbook->rows(0);
  // The DOCTYPE does not make the sheet unreadable; its entities are just not replaced.
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 1u);
  for (const auto& cell : (*rows)[0]) {
    // Expanded, &c; would be 10 * 10 * 10 = 1000 characters, far above this bound. The "root:"
    // below would show that the file named by the external entity had been read.
    EXPECT_LT(cell.size(), 16u) << cell;
    EXPECT_EQ(cell.find("root:"), std::string::npos);
  }
}

TEST(XlsxWorkbook, RefusesHostileArchivesAndParts) {
  auto withSheet = [](const std::string& sheetXml) {
    return replaceEntry(handMadeWorkbook(""), "xl/worksheets/sheet1.xml", sheetXml);
  };
  // The text goes in unescaped, which lets the cases place malformed references in a cell.
  auto inlineCell = [&](const std::string& text) {
    return withSheet(R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>)" + text +
                     "</t></is></c></row></sheetData></worksheet>");
  };
  // The sheet's record in the central directory, which comes after the entries' data.
  auto damageSheetRecord = [](std::string bytes, std::size_t field, char value) {
    // A directory record has 46 fixed bytes before the name, and the last occurrence of the name
    // is the one in the directory. The field is an offset into that record: 16 for the CRC-32, 24
    // for the inflated size.
    auto record = bytes.rfind("xl/worksheets/sheet1.xml") - 46;
    // Exclusive or with a value other than 0 is sure to change the byte, whatever it held.
    bytes[record + field] = static_cast<char>(bytes[record + field] ^ value);
    return bytes;
  };
  // The sheet's local header, before its data.
  auto damageSheetHeader = [](std::string bytes, std::size_t field, char value) {
    // A local header has 30 fixed bytes before the name, with the CRC-32 at offset 14, and the
    // first occurrence of the name belongs to it.
    auto header = bytes.find("xl/worksheets/sheet1.xml") - 30;
    bytes[header + field] = static_cast<char>(bytes[header + field] ^ value);
    return bytes;
  };
  std::string good = handMadeWorkbook(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
  std::string deep;
  // 200 levels, above the 128 that are allowed. The tags are closed again, so the XML is well
  // formed and depth is the one thing to refuse.
  for (int i = 0; i < 200; ++i) deep += "<row>";
  for (int i = 0; i < 200; ++i) deep += "</row>";
  Limits smallParts, smallWorkbook;
  smallParts.maxEntryBytes = 2u << 20;
  // Spaces deflate extremely well, so the ratio limit is raised out of the way; otherwise it could
  // refuse the part before the size limit under test does.
  smallParts.maxRatio = 1u << 30;
  smallWorkbook.maxInflatedBytes = 1u << 20;
  smallWorkbook.maxRatio = 1u << 30;
  // 3 MiB of spaces exceed both the 2 MiB allowed for one part and the 1 MiB allowed for the whole
  // workbook.
  std::string bigSheet = withSheet("<worksheet><sheetData>" + std::string(3u << 20, ' ') + "</sheetData></worksheet>");
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
    // Cases that name no limits get the defaults.
    Limits limits = {};
  };
  // The first case changes the CRC-32 in both headers alike, so they agree and the check of the
  // data itself has to notice; changing one of them is caught by comparing the two. The directory
  // offset and the comment length are the last six bytes of the archive: the bytes here, lowest
  // first, are the offset 0x7FFFFF, about 8 million and far past the end, and a comment length of
  // 0.
  const Case cases[] = {
      {"bad CRC", damageSheetHeader(damageSheetRecord(good, 16, 1), 14, 1), "xl/worksheets/sheet1.xml fails its CRC-32 check"},
      {"CRC-32 of the directory only", damageSheetRecord(good, 16, 1), "local headers disagree"},
      {"size of the directory only", damageSheetRecord(good, 24, 1), "local headers disagree"},
      {"directory offset past the end", good.substr(0, good.size() - 6) + std::string("\xFF\xFF\x7F\x00\x00\x00", 6),
       "the zip archive is damaged"},
      {"entry too large", bigSheet, "part xl/worksheets/sheet1.xml inflates to more than 2 MiB", smallParts},
      {"workbook too large", bigSheet, "the workbook inflates to more than 1 MiB", smallWorkbook},
      {"deep nesting", withSheet("<worksheet><sheetData>" + deep + "</sheetData></worksheet>"),
       "nest deeper than 128 levels"},
      {"unterminated tag", withSheet("<worksheet><sheetData><row r=\"1\"><c r=\"A1\""),
       "part xl/worksheets/sheet1.xml is not valid XML: error parsing element attribute"},
      {"mismatched tags", withSheet("<worksheet><sheetData></worksheet>"), "start-end tags mismatch"},
      {"reference out of range", inlineCell("&#x110000;"), "names no character XML allows"},
      {"reference to nothing", inlineCell("&#0;"), "names no character XML allows"},
      {"malformed reference", inlineCell("&#xyz;"), "malformed character reference"},
      {"broken shared strings", replaceEntry(handMadeWorkbook("", "<si><t>x</t></si>"), "xl/sharedStrings.xml", "<sst><si>"),
       "part xl/sharedStrings.xml is not valid XML"},
      {"broken relationships", replaceEntry(good, "_rels/.rels", "<Relationships"), "part _rels/.rels is not valid XML"},
  };
  for (const auto& c : cases) {
    auto workbook = Workbook::open(c.bytes, c.limits);
    // Brings both stages into one result, since some cases fail on opening and others when the
    // sheet is read.
    auto rows = workbook ? workbook->rows(0) : Result<std::vector<SheetRow>>(std::unexpected(workbook.error()));
    ASSERT_FALSE(rows) << c.name;
    EXPECT_NE(rows.error().message.find(c.error), std::string::npos) << c.name << ": " << rows.error().message;
  }

  // Other entity references are left as written, as the DOCTYPE test shows for declared ones.
  auto kept = Workbook::open(inlineCell("&foo; &amp; &#x41;"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept->rows(0), (Rows{{"&foo; & A"}}));
}

TEST(XlsxWorkbook, ReadsWhatWritersMayProduce) {
  // CDATA, Windows line ends, a byte order mark, UTF-16 and stored (uncompressed) entries.
  std::string sheet = "\xEF\xBB\xBF<worksheet><sheetData>\r\n<row r=\"1\">\r\n"
                      "<c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[a < b]]> &amp; c</t></is></c>\r\n"
                      "<c r=\"B1\" t=\"inlineStr\"><is><t>two\r\nlines</t></is></c>\r\n"
                      "<c r=\"C1\" s=\" 1\"><v>44986</v></c><c r=\"D1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";
  std::u16string strings16 = u"<sst><si><t>caf\u00E9 \U0001F600</t></si></sst>";
  // FF FE is the byte order mark of little-endian UTF-16, so the loop below writes the low byte
  // first: U+00E9 becomes E9 00. The emoji lies beyond 16 bits and is already a surrogate pair in
  // the literal, giving four bytes.
  std::string strings = "\xFF\xFE";
  for (char16_t u : strings16) strings += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  // Format 14 has no code in these styles, so the built-in m/d/yyyy has to be used. The cell asks
  // for it with s=" 1", whose leading space must not matter.
  std::string bytes = handMadeWorkbook("", "<si><t>x</t></si>",
                                       R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs>)");
  bytes = replaceEntry(bytes, "xl/worksheets/sheet1.xml", sheet);
  bytes = replaceEntry(bytes, "xl/sharedStrings.xml", strings);
  std::vector<quorvel::testing::ZipEntry> stored;
  for (const char* name : {"_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
                           "xl/sharedStrings.xml", "xl/styles.xml"})
    stored.push_back({name, entryOf(bytes, name), false});
  // The same parts are read twice, deflated and then stored. The comment follows the zip's end
  // record, so the reader cannot count on that record being the last bytes of the file.
  for (const std::string& workbookBytes : {bytes, quorvel::testing::writeZip(stored, "a comment")}) {
    auto workbook = Workbook::open(workbookBytes);
    ASSERT_TRUE(workbook) << workbook.error().message;
    auto rows = workbook->rows(0);
    ASSERT_TRUE(rows) << rows.error().message;
    // The line end inside the text comes out as a single line feed, as XML requires.
    EXPECT_EQ(*rows, (Rows{{"a < b & c", "two\nlines", "3/1/2023", "caf\u00E9 \U0001F600"}}));
  }
}

TEST(XlsxWorkbook, HostileWorkbooksAreRefusedOrRead) {
  // Their CPU time and memory are measured by bench/workbook_bench.
  for (const auto& hostile : quorvel::testing::hostileWorkbooks()) {
    auto workbook = Workbook::open(hostile.bytes);
    auto rows = workbook ? workbook->rows(0) : Result<std::vector<SheetRow>>(std::unexpected(workbook.error()));
    // A case with a refusal must fail, on opening or on reading, with that text in its message.
    // The others must be read and match their row count and the cells they list.
    if (!hostile.refusal.empty()) {
      ASSERT_FALSE(rows) << hostile.name;
      EXPECT_NE(rows.error().message.find(hostile.refusal), std::string::npos)
          << hostile.name << ": " << rows.error().message;
      continue;
    }
    ASSERT_TRUE(rows) << hostile.name << ": " << rows.error().message;
    EXPECT_EQ(rows->size(), hostile.rows) << hostile.name;
    for (const auto& cell : hostile.cells) {
      // Both indices are asserted first, because rows differ in length and indexing past an end
      // would be undefined.
      ASSERT_LT(cell.row, rows->size()) << hostile.name;
      ASSERT_LT(cell.column, (*rows)[cell.row].size()) << hostile.name;
      EXPECT_EQ((*rows)[cell.row][cell.column], cell.text) << hostile.name << " at " << cell.row << "," << cell.column;
    }
  }
}

TEST(XlsxWorkbook, ClosedWorkbookReadsNothing) {
  auto workbook = Workbook::open(handMadeWorkbook(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"));
  ASSERT_TRUE(workbook);
  workbook->close();
  // A second close must do no harm, and reading afterwards gives an error instead of rows.
  workbook->close();
  EXPECT_FALSE(workbook->rows(0));
}

}  // namespace
}  // namespace quorvel::imports::xlsx
