// Naming the program an export comes from by its first rows.
#include <gtest/gtest.h>

#include <string>

#include "imports/reader.hpp"
#include "imports/recognise.hpp"

namespace quorvel::imports {
namespace {

std::string repeat(const std::string& row, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += row;
  return text;
}

const std::string clioRow = "TimeEntry,09/15/2023,1.5,Court,,,Hearing,,,,,,,,,,\n";
const std::string clioHeader = "Type,Date,Quantity,Activity category,,,Description,,Price,,,,,,,,Expense category\n";
const std::string timeSolvRow = "Time,x,y,2023-09-15,,,Court,,164,,,1.5,,,Hearing\n";
const std::string billingsRow = "a\tb\tc\td\te\tf\tg\tHearing\tTimed\tj\tCourt\tl\tm\tn\t09/15/2023\tp\tq\tr\t1:30\n";
const std::string sageHeader = "Transaction Date,Transaction Type (Short),Description,Activity Nickname 1\n";

TEST(RecogniseExport, NamesEachProgramByItsFirstRows) {
  struct Case {
    const char* what;
    std::string head;
    std::string_view expected;
  };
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
  EXPECT_EQ(recogniseExport(head), std::string_view{});
  head = clioHeader + repeat(clioRow, 10000);
  ASSERT_GT(head.size(), kRecogniseBytes);
  EXPECT_EQ(recogniseExport(std::string_view(head).substr(0, kRecogniseBytes)), import_source::Clio);
  EXPECT_EQ(recogniseExportFile("/nonexistent/file.csv"), std::string_view{});
}

}  // namespace
}  // namespace quorvel::imports
