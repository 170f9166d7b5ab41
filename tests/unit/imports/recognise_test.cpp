// Naming the program an export comes from by its first rows.
#include <gtest/gtest.h>

#include <string>

#include "imports/reader.hpp"
#include "imports/recognise.hpp"
#include "support/temp_home.hpp"

namespace quorvel::imports {
namespace {

// Joins the rows without adding a separator, so a row has to bring its own line end. A count of
// zero or less gives an empty string.
std::string repeat(const std::string& row, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += row;
  return text;
}

// Court stands in column 4, under Activity category in clioHeader, and Hearing in column 7, under
// Description. The trailing commas keep the row as wide as the header.
const std::string clioRow = "TimeEntry,09/15/2023,1.5,Court,,,Hearing,,,,,,,,,,\n";
const std::string clioHeader = "Type,Date,Quantity,Activity category,,,Description,,Price,,,,,,,,Expense category\n";
// Exactly 15 columns, the fewest a TimeSolv entry may have, with the kind in column 1, the date in
// column 4, the hours in column 12 and the description in column 15.
const std::string timeSolvRow = "Time,x,y,2023-09-15,,,Court,,164,,,1.5,,,Hearing\n";
// Exactly 19 tab-separated columns, the fewest a Billings Pro entry may have. Timed in column 9 is
// what marks the row as an entry.
const std::string billingsRow = "a\tb\tc\td\te\tf\tg\tHearing\tTimed\tj\tCourt\tl\tm\tn\t09/15/2023\tp\tq\tr\t1:30\n";
const std::string sageHeader = "Transaction Date,Transaction Type (Short),Description,Activity Nickname 1\n";

TEST(RecogniseExport, NamesEachProgramByItsFirstRows) {
  struct Case {
    const char* what;
    std::string head;
    std::string_view expected;
  };
  // The zip signature is built with its length of 8, because a std::string made from the bare
  // literal would end at the first zero byte, after 5 bytes. An expected value of {} is an empty
  // view, the answer for "no program named". In the mostly-other case one Clio row stands against
  // three others and is not enough. In the broken-quoting case the quote never closes, so the good
  // Clio row after it becomes part of the open field.
  const Case cases[] = {
      {"workbook", std::string("PK\x03\x04\x14\0\0\0", 8) + "rest of a zip", import_source::Excel},
      {"Clio", clioHeader + repeat(clioRow, 3) + "ExpenseEntry,09/15/2023,2,,,,Copies,,0.1,,,,,,,,Copies\n",
       import_source::Clio},
      {"Clio with a byte-order mark and a note row", "\xEF\xBB\xBF" + clioHeader + clioRow + "Note,09/15/2023,,,,,x,,,,,,,,,,\n",
       import_source::Clio},
      {"TimeSolv", "Type,a,b,Date,c,d,Category,e,Rate,f,g,Hours,h,i,Description\n" + repeat(timeSolvRow, 2),
       import_source::TimeSolv},
      {"Billings Pro", repeat(billingsRow, 3), import_source::BillingsPro},
      {"Sage Timeslips", sageHeader + "09/15/2023,Time,Hearing,Court\n", import_source::SageTimeslips},
      // Nothing to go on, or signs of more than one program: no guess.
      {"empty", "", {}},
      {"header only", clioHeader, {}},
      {"plain text", "hello\nworld\n", {}},
      {"mostly other rows", clioHeader + clioRow + repeat("Other,09/15/2023,,,,,x,,,,,,,,,,\n", 3), {}},
      {"Clio rows under a Sage header", "Transaction Date,Activity Nickname 1,c\n" + repeat(clioRow, 2), {}},
      {"tabs without Billings Pro kinds", "a\tb\tc\n1\t2\t3\n", {}},
      {"broken quoting", "TimeEntry,\"never closed\n" + clioRow, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(recogniseExport(c.head), c.expected) << c.what;
}

TEST(RecogniseExport, LooksOnlyAtWholeRowsOfTheFirstBytes) {
  // The last row cut off by the bound does not count, however it would have read.
  std::string head = clioHeader + "TimeEntry,09/15/2023,1.5,Court,,,Hear";
  // Without the cut row just the header is left, and a header alone names no Clio export, as the
  // "header only" case above shows.
  EXPECT_EQ(recogniseExport(head), std::string_view{});
  head = clioHeader + repeat(clioRow, 10000);
  // Makes sure that the cut below really drops something; with a larger bound the test would pass
  // without testing it.
  ASSERT_GT(head.size(), kRecogniseBytes);
  // The bound may fall in the middle of a row, and the whole rows before it must still be enough
  // to name Clio.
  EXPECT_EQ(recogniseExport(std::string_view(head).substr(0, kRecogniseBytes)), import_source::Clio);
  // A file that cannot be opened gives the same empty answer as one that is not recognised, not an
  // error.
  EXPECT_EQ(recogniseExportFile("/nonexistent/file.csv"), std::string_view{});
}

// A file chosen under a program whose export it is not is refused in plain words, naming the
// program and what its export has; the parser's own message (or how the file begins) stays beneath.
TEST(CheckExport, RefusesWhatIsNoExportOfTheChosenProgram) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "\x01\x02\"x\"y\n\x03";
  // The comma at the end of the first line makes a header of two fields, while the second line has
  // one. That is where the parser's message about 1 field instead of 2 comes from.
  const std::string text = "Dear client,\nplease find the bill attached.\n";
  // Begins with the same eight bytes as the workbook cases, so the signature cannot tell them
  // apart; the part names further on have to.
  const std::string docx = std::string("PK\x03\x04\x14\0\0\0", 8) + "[Content_Types].xml....word/document.xml";
  const std::string clioRows = clioHeader + clioRow;
  const std::string timeSolvHeader = "Type,a,b,Date,c,d,Category,e,Rate,f,g,Hours,h,i,Description\n";
  const std::string billingsHeader = "a\tb\tc\td\te\tf\tg\th\tKind\tj\tk\tl\tm\tn\to\tp\tq\tr\ts\n";
  const std::string clioHeadings = "This file is not a Clio export: it has no Clio column headings (Type, Date, Quantity, \u2026)";
  const std::string timeSolvRows =
      "This file is not a TimeSolv export: its rows are not TimeSolv entries, which have at least 15 comma-separated "
      "columns with Time or Expense in column 1";
  const std::string billingsRows =
      "This file is not a Billings Pro export: its rows are not Billings Pro entries, which have at least 19 "
      "tab-separated columns with Timed, Expense, Mileage or Quantity in column 9";
  const std::string sageHeadings =
      "This file is not a Sage Timeslips export: it has no Sage Timeslips column headings (Transaction Type (Short), "
      "Transaction Date, \u2026)";
  const std::string notWorkbook = "This file is not an Excel template: it is not an Excel workbook (.xlsx)";
  struct Case {
    const char* what;
    std::string head;
    std::string_view format;
    std::string plain;  // empty: the file may be such an export
    // The second line of the message: the parser's complaint if there is one, otherwise how the
    // file begins or what it holds.
    std::string detail;
  };
  // The quoted beginning stops at a line end, as in "Dear client,...", or after 40 characters, as
  // in the Clio export, where the fortieth is the D of Description. Bytes that are not printable
  // appear as escapes. Among the files that pass, Clio rows are enough under unknown headings, and
  // headings are enough without rows.
  const Case cases[] = {
      {"a picture as Clio", png, import_source::Clio, clioHeadings,
       "row on line 4, column 7: a quote inside an unquoted field"},
      {"a letter as Clio", text, import_source::Clio, clioHeadings, "row on line 2 has 1 fields, not 2 as the header"},
      {"a letter as TimeSolv", text, import_source::TimeSolv, timeSolvRows,
       "row on line 2 has 1 fields, not 2 as the header"},
      {"a letter as Billings Pro", text, import_source::BillingsPro, billingsRows, "the file begins \"Dear client,...\""},
      {"a letter as Sage Timeslips", text, import_source::SageTimeslips, sageHeadings,
       "the file begins \"Dear client,...\""},
      {"a picture as Excel", png, import_source::Excel, notWorkbook, "the file begins \"\\x89PNG...\""},
      {"a Word document as Excel", docx, import_source::Excel, notWorkbook,
       "the file is a zip archive holding a Word document"},
      {"a Clio export as TimeSolv", clioRows, import_source::TimeSolv, timeSolvRows,
       "the file begins \"Type,Date,Quantity,Activity category,,,D...\""},
      {"nothing at all", "", import_source::Clio, "This file has no slips: it is empty", "the file holds no bytes"},
      {"white space", "\xEF\xBB\xBF \r\n\n", import_source::Excel, "This file has no slips: it is empty",
       "the file holds nothing but white space"},
      // Exports, and exports without entries, pass: their count says what they hold.
      {"Clio", clioRows, import_source::Clio, "", ""},
      {"Clio headings only, with a byte-order mark", "\xEF\xBB\xBF" + clioHeader, import_source::Clio, "", ""},
      {"Clio rows under other headings", "Kind,When,Qty,,,,,,,,,,,,,,\n" + clioRow, import_source::Clio, "", ""},
      {"TimeSolv", timeSolvHeader + timeSolvRow, import_source::TimeSolv, "", ""},
      {"TimeSolv headings only", timeSolvHeader, import_source::TimeSolv, "", ""},
      {"TimeSolv headings and empty rows", timeSolvHeader + ",,,,,,,,,,,,,,\n", import_source::TimeSolv, "", ""},
      {"Billings Pro", billingsHeader + billingsRow, import_source::BillingsPro, "", ""},
      {"Billings Pro headings only", billingsHeader, import_source::BillingsPro, "", ""},
      {"Sage Timeslips", sageHeader + "09/15/2023,Time,Hearing,Court\n", import_source::SageTimeslips, "", ""},
      {"a workbook", std::string("PK\x03\x04\x14\0\0\0", 8) + "xl/workbook.xml", import_source::Excel, "", ""},
  };
  for (const auto& c : cases) {
    // The true says that the head is the whole file; the next test passes false for a start that
    // breaks off.
    const auto problem = checkExport(c.head, true, c.format);
    if (c.plain.empty()) {
      // The message is streamed only when the expectation fails, which is when problem holds a
      // value, so reading it here is valid.
      EXPECT_FALSE(problem) << c.what << ": " << problem->message;
      continue;
    }
    ASSERT_TRUE(problem) << c.what;
    EXPECT_TRUE(isFileProblem(*problem)) << c.what;
    // Compared in full, so the order of the two lines and the single line break between them are
    // part of what is tested.
    EXPECT_EQ(problem->message, c.plain + "\n" + c.detail) << c.what;
  }
}

TEST(CheckExport, JudgesTheFileItselfAndOnlyItsWholeRows) {
  // A row cut off where the start of a large file ends is no proof that the file is broken.
  EXPECT_FALSE(checkExport(clioHeader + clioRow + "TimeEntry,\"cut off here", false, import_source::Clio));
  quorvel::testing::TempHome home;
  const auto path = home.root() / "picture.png";
  quorvel::testing::writeFile(path, "\x89PNG\r\n");
  auto problem = checkExportFile(path.string(), import_source::Clio);
  ASSERT_TRUE(problem);
  EXPECT_TRUE(problem->message.starts_with("This file is not a Clio export")) << problem->message;
  // Nothing was written under this name, so opening it fails. The plain sentence comes first here
  // as well, and the line below it starts with the failed call; the rest is left uncompared.
  problem = checkExportFile((home.root() / "gone.csv").string(), import_source::Clio);
  ASSERT_TRUE(problem);
  EXPECT_TRUE(problem->message.starts_with("The file could not be opened\nopen ")) << problem->message;
}

}  // namespace
}  // namespace quorvel::imports
