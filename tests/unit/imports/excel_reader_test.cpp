/*
 * Builds small workbooks in memory, opens them with the Excel slip reader and compares the slips
 * that come out. The title in cell A6 of the first sheet decides the voucher type, the meaning of
 * the columns and the first data row, so the helpers here place cells by those positions. A test
 * opens a reader, then reads until the end of input, with empty rows reported on the way as stops
 * that do not end the reading. Rates come from the default settings held by the fixture. The later
 * tests go through files on disk, the size bounds and the shipped templates.
 */
#include "imports/excel_reader.hpp"
#include "imports/import.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <variant>

#include "common/rates.hpp"
#include "support/temp_home.hpp"
#include "xlsx_test_support.hpp"

namespace quorvel::imports {
namespace {

using quorvel::testing::writeWorkbook;

// A cell as a user types it: text, a number (shown with two decimals when `decimals`), or a date
// (stored as a serial number under m/d/yyyy).
struct Decimal {
  // Wrapping the number gives it a type of its own in the variant, so templateWorkbook can tell it
  // from a plain double and show it with two decimals.
  double value;
};
using Cell = std::variant<std::monostate, std::string, double, Decimal, lxw_datetime>;
using SheetRows = std::vector<std::vector<Cell>>;

lxw_datetime date(int year, int month, int day) { return {year, month, day, 0, 0, 0}; }

// A workbook with `title` in A6, column headings in the row above `firstDataRow` (from 0) and
// `rows` from there on; an empty row in `rows` leaves the sheet row empty.
std::string templateWorkbook(const std::string& title, int firstDataRow, const SheetRows& rows) {
  // Rows and columns count from 0 in these calls: row 5, column 0 is cell A6. A firstDataRow of 24
  // puts the heading in sheet row 24 and the first slip in row 25. It must be at least 1, since
  // the heading goes one row above.
  return writeWorkbook([&](lxw_workbook* wb) {
    lxw_worksheet* sheet = workbook_add_worksheet(wb, "Slips");
    lxw_format* dateFormat = workbook_add_format(wb);
    format_set_num_format(dateFormat, "m/d/yyyy");
    lxw_format* twoDecimals = workbook_add_format(wb);
    format_set_num_format(twoDecimals, "0.00");
    worksheet_write_string(sheet, 0, 0, "Slips", nullptr);
    if (!title.empty()) worksheet_write_string(sheet, 5, 0, title.c_str(), nullptr);
    worksheet_write_string(sheet, static_cast<lxw_row_t>(firstDataRow - 1), 0, "Date", nullptr);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      auto row = static_cast<lxw_row_t>(firstDataRow + static_cast<int>(r));
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        auto col = static_cast<lxw_col_t>(c);
        const Cell& cell = rows[r][c];
        // A cell holds one alternative, so at most one of these four tests succeeds. The empty
        // alternative {} matches none and writes nothing, which leaves a gap while the cells after
        // it keep their columns.
        if (auto* text = std::get_if<std::string>(&cell)) worksheet_write_string(sheet, row, col, text->c_str(), nullptr);
        if (auto* number = std::get_if<double>(&cell)) worksheet_write_number(sheet, row, col, *number, nullptr);
        if (auto* decimal = std::get_if<Decimal>(&cell))
          worksheet_write_number(sheet, row, col, decimal->value, twoDecimals);
        if (auto* day = std::get_if<lxw_datetime>(&cell)) {
          // The library takes a pointer to a date that is not const, and the cell is const, hence
          // the copy.
          lxw_datetime copy = *day;
          worksheet_write_datetime(sheet, row, col, &copy, dateFormat);
        }
      }
    }
  });
}

class ExcelReaderTest : public ::testing::Test {
 protected:
  // The order of these three members matters: they are initialized from top to bottom, and both
  // rate tables are made from settings.
  RateSettings settings = NewDefaultRatesSettings();
  RatePeriods nonCapital = GetServiceRates(settings, "CJA-20");
  RatePeriods mileage = GetMileageRates(settings);

  // Gives null after a recorded failure, so each caller has to test the pointer before using it.
  std::unique_ptr<ExcelReader> open(const std::string& bytes) {
    auto reader = NewExcelReaderFromBytes(bytes, nonCapital, mileage);
    EXPECT_TRUE(reader) << reader.error().message;
    return reader ? std::move(*reader) : nullptr;
  }

  // Every slip up to the end; empty rows are counted.
  static std::vector<Slip> readAll(Reader& reader, int* emptyRows = nullptr) {
    std::vector<Slip> slips;
    // The bound ends the loop even if a reader were never to report the end of input. Slips and
    // empty rows both count towards it.
    for (int guard = 0; guard < 1000; ++guard) {
      auto slip = reader.Read();
      if (slip) {
        slips.push_back(*slip);
        continue;
      }
      // An empty row comes back as an error of its own kind, but more slips may follow, so reading
      // goes on.
      if (slip.error().kind == ReadStop::EmptyRow) {
        if (emptyRows) ++*emptyRows;
        continue;
      }
      // Any stop other than the end of input fails the test, though the slips read so far are
      // still returned.
      EXPECT_EQ(slip.error().kind, ReadStop::EndOfInput) << slip.error().error.message;
      break;
    }
    return slips;
  }
};

// Sets the fields the reader is expected to fill and leaves the others at their defaults. The rate
// is the price of one unit, so an expense given as a plain amount has 1 unit at that amount.
Slip slip(TimePoint date, SlipType type, SourceCategory category, CJACode code, float units, float rate,
          std::string description) {
  Slip s;
  s.Date = date;
  s.Type = std::move(type);
  s.Category = std::move(category);
  s.CJACode = std::move(code);
  s.Units = units;
  s.Rate = rate;
  s.Description = std::move(description);
  return s;
}

TEST_F(ExcelReaderTest, Cja20LayoutPricesFromTheRateTables) {
  // Columns from A: date, kind, service category, hours, expense category, quantity, amount,
  // description. Rows may stop early, as the one with "1,5" does after the hours.
  SheetRows rows = {
      {date(2023, 3, 1), "Service", "Court", 2.5, {}, {}, {}, "Hearing"},
      {},
      {date(2023, 3, 2), "EXPENSE", {}, {}, "Travel Miles", 100.0, {}, "Drive"},
      {date(2023, 3, 3), "expense", {}, {}, "Postage", {}, Decimal{12.40}, "Stamps"},
      {date(2023, 3, 4), "expense", {}, {}, "Travel miles", 30.0, Decimal{9.5}, ""},
      {date(2023, 3, 5), "Service", "Research", "1,5"},
      {"someday", "Lunch", "Court", 2.0},
  };
  auto reader = open(templateWorkbook("CJA20 Template", 24, rows));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->voucherType(), "CJA-20");
  int emptyRows = 0;
  auto slips = readAll(*reader, &emptyRows);
  EXPECT_EQ(emptyRows, 1);
  // The services take 164 from the non-capital table and the exact "Travel Miles" takes 0.655 from
  // the mileage table, since the sheet gives neither. "EXPENSE" and "expense" both come out as
  // "Expense". The row of kind "Lunch" still yields a slip, marked "Skipped", with its category
  // and hours dropped and the zero time in place of the unreadable date.
  std::vector<Slip> expected = {
      slip(TimePoint::local(2023, 3, 1), "Service", "Court", "", 2.5f, 164, "Hearing"),
      slip(TimePoint::local(2023, 3, 2), "Expense", "Travel Miles", "ExpensesTravelMiles", 100, 0.655f, "Drive"),
      slip(TimePoint::local(2023, 3, 3), "Expense", "Postage", "", 1, 12.4f, "Stamps"),
      // Only the exact category is mileage; any other takes its amount.
      slip(TimePoint::local(2023, 3, 4), "Expense", "Travel miles", "", 1, 9.5f, ""),
      // Hours that are no plain number leave the slip unpriced.
      slip(TimePoint::local(2023, 3, 5), "Service", "Research", "", 0, 0, ""),
      slip(TimePoint{}, "Skipped", "", "", 0, 0, ""),
  };
  EXPECT_EQ(slips, expected);
  EXPECT_TRUE(reader->Close());
  // A second Close must succeed as well.
  EXPECT_TRUE(reader->Close());
}

TEST_F(ExcelReaderTest, Cja21LayoutTakesHoursAndRateAsWritten) {
  // Here C holds the hours and D the rate, with no service category; columns E to H are as in the
  // CJA-20 layout. Mileage is still priced from the table at 0.655, but the slip gets no CJA code.
  SheetRows rows = {
      {date(2023, 3, 1), "Service", 3.0, 125.0, {}, {}, {}, "Expert review"},
      {date(2023, 3, 2), "Expense", {}, {}, "Travel Miles", 100.0, {}, "Drive"},
      {date(2023, 3, 3), "Expense", {}, {}, "Postage", {}, Decimal{12.40}},
  };
  // Data starts at index 18, which is sheet row 19. The title is in lower case on purpose, as its
  // case must not matter.
  auto reader = open(templateWorkbook("cja21 template", 18, rows));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->voucherType(), "CJA-21");
  std::vector<Slip> expected = {
      slip(TimePoint::local(2023, 3, 1), "Service", "", "", 3, 125, "Expert review"),
      slip(TimePoint::local(2023, 3, 2), "Expense", "Travel Miles", "", 100, 0.655f, "Drive"),
      slip(TimePoint::local(2023, 3, 3), "Expense", "Postage", "", 1, 12.4f, ""),
  };
  EXPECT_EQ(readAll(*reader), expected);
}

TEST_F(ExcelReaderTest, TitleChoosesLayoutAndFirstRow) {
  // Row 24 looks like a slip but is the heading row of the CJA-20/30 layout; rows 19 to 23 are
  // data in the CJA-21/31 layout.
  auto workbook = [](const std::string& title) {
    return writeWorkbook([&](lxw_workbook* wb) {
      lxw_worksheet* sheet = workbook_add_worksheet(wb, "Slips");
      worksheet_write_string(sheet, 5, 0, title.c_str(), nullptr);
      // Indexes 18, 23 and 24 are sheet rows 19, 24 and 25. With C = 2 and D = 4, the hours show
      // which column was read and the number of slips shows where reading began: one slip of 4
      // hours for CJA-20 and CJA-30, three slips of 2 hours for CJA-21 and CJA-31.
      for (lxw_row_t row : {18u, 23u, 24u}) {
        // The date is written as text here, so this test also covers dates that are typed in
        // rather than stored as numbers.
        worksheet_write_string(sheet, row, 0, "3/1/2023", nullptr);
        worksheet_write_string(sheet, row, 1, "Service", nullptr);
        worksheet_write_number(sheet, row, 2, 2, nullptr);
        worksheet_write_number(sheet, row, 3, 4, nullptr);
      }
    });
  };
  struct Case {
    const char* title;
    const char* voucherType;
    std::size_t slips;
    float units;
  };
  const Case cases[] = {
      {"CJA30 TEMPLATE", "CJA-30", 1, 4},  // rows 25 on; D holds the hours
      {"CJA20 Template", "CJA-20", 1, 4},
      {"CJA31 Template", "CJA-31", 3, 2},  // rows 19 on; C holds the hours
      {"cJa21 tEmPlAtE", "CJA-21", 3, 2},
  };
  for (const auto& c : cases) {
    auto reader = open(workbook(c.title));
    ASSERT_TRUE(reader) << c.title;
    EXPECT_EQ(reader->voucherType(), c.voucherType);
    auto slips = readAll(*reader);
    ASSERT_EQ(slips.size(), c.slips) << c.title;
    EXPECT_EQ(slips[0].Units, c.units) << c.title;
    EXPECT_EQ(slips[0].Date, TimePoint::local(2023, 3, 1));
  }
}

TEST_F(ExcelReaderTest, ReadsDatesInTheFormsASheetShows) {
  const char* formats[] = {"m/d/yyyy", "mm/dd/yyyy", "yyyy-mm-dd", "d-mmm-yy", "d-mmm-yyyy", "mmmm d, yyyy",
                           "dddd, mmmm d, yyyy", "m/d/yy h:mm AM/PM"};
  std::string bytes = writeWorkbook([&](lxw_workbook* wb) {
    lxw_worksheet* sheet = workbook_add_worksheet(wb, nullptr);
    worksheet_write_string(sheet, 5, 0, "CJA20 Template", nullptr);
    lxw_row_t row = 24;
    for (const char* code : formats) {
      lxw_format* format = workbook_add_format(wb);
      format_set_num_format(format, code);
      // The stored value is the same for each row; what differs is the text the sheet shows for
      // it. Column H gets the format code, so a failure names the format that was misread.
      lxw_datetime march1 = {2023, 3, 1, 0, 0, 0};
      worksheet_write_datetime(sheet, row, 0, &march1, format);
      worksheet_write_string(sheet, row, 1, "Service", nullptr);
      worksheet_write_string(sheet, row, 7, code, nullptr);
      ++row;
    }
    lxw_format* builtin = workbook_add_format(wb);
    format_set_num_format_index(builtin, 14);
    // 44986 is the serial number of March 1, 2023. This format is chosen by its built-in index
    // rather than by a code string, so the reader has to know it without finding its text in the
    // workbook. The row has no kind, yet its date must be read.
    worksheet_write_number(sheet, row, 0, 44986, builtin);
    worksheet_write_string(sheet, row, 7, "built-in 14", nullptr);
  });
  auto reader = open(bytes);
  ASSERT_TRUE(reader);
  auto slips = readAll(*reader);
  ASSERT_EQ(slips.size(), std::size(formats) + 1);
  for (const Slip& s : slips) EXPECT_EQ(s.Date, TimePoint::local(2023, 3, 1)) << s.Description;
}

TEST_F(ExcelReaderTest, OnlyTheFirstSheetIsRead) {
  std::string bytes = writeWorkbook([](lxw_workbook* wb) {
    lxw_worksheet* first = workbook_add_worksheet(wb, "Slips");
    lxw_worksheet* second = workbook_add_worksheet(wb, "Notes");
    // Both sheets carry a valid title and the same slip, and the second has one more row. Reading
    // the second sheet instead would give 2 slips, and reading both would give 3, so a count of 1
    // fits the first sheet alone.
    for (lxw_worksheet* sheet : {first, second}) {
      worksheet_write_string(sheet, 5, 0, "CJA21 Template", nullptr);
      worksheet_write_string(sheet, 18, 0, "3/1/2023", nullptr);
      worksheet_write_string(sheet, 18, 1, "Service", nullptr);
      worksheet_write_number(sheet, 18, 2, 1, nullptr);
      worksheet_write_number(sheet, 18, 3, 100, nullptr);
    }
    worksheet_write_string(second, 19, 1, "Expense", nullptr);
  });
  auto reader = open(bytes);
  ASSERT_TRUE(reader);
  EXPECT_EQ(readAll(*reader).size(), 1u);
}

TEST_F(ExcelReaderTest, NoReaderForOtherWorkbooks) {
  // Each workbook misses by one thing: words after the title, the title in B6 instead of A6, a
  // sheet that ends at row 3, and a first sheet with nothing in it. The last case is plain text
  // and no workbook at all.
  const std::pair<const char*, std::string> cases[] = {
      {"other title", templateWorkbook("CJA20 Template v2", 24, {})},
      {"title elsewhere", writeWorkbook([](lxw_workbook* wb) {
         worksheet_write_string(workbook_add_worksheet(wb, nullptr), 5, 1, "CJA20 Template", nullptr);
       })},
      {"fewer than six rows", writeWorkbook([](lxw_workbook* wb) {
         worksheet_write_string(workbook_add_worksheet(wb, nullptr), 2, 0, "CJA20 Template", nullptr);
       })},
      {"title on the second sheet", writeWorkbook([](lxw_workbook* wb) {
         workbook_add_worksheet(wb, "Empty");
         worksheet_write_string(workbook_add_worksheet(wb, "Slips"), 5, 0, "CJA20 Template", nullptr);
       })},
      {"not a workbook", "Date,Kind,Hours\n"},
  };
  for (const auto& [name, bytes] : cases) {
    auto reader = NewExcelReaderFromBytes(bytes, nonCapital, mileage);
    ASSERT_FALSE(reader) << name;
    EXPECT_FALSE(reader.error().message.empty());
  }
  auto notTemplate = NewExcelReaderFromBytes(templateWorkbook("Invoice", 24, {}), nonCapital, mileage);
  ASSERT_FALSE(notTemplate);
  // The message shows the title in lower case, the form in which it is compared: "Invoice" was
  // written to the cell.
  EXPECT_EQ(notTemplate.error().message, "the workbook is not an Excel slip template: cell A6 holds \"invoice\"");
}

TEST_F(ExcelReaderTest, ReadsFromAnImportFile) {
  quorvel::testing::TempHome home;
  auto path = home.root() / "slips.xlsx";
  {
    // The inner block closes the stream, so the bytes are on disk before the file is opened for
    // import.
    std::ofstream out(path, std::ios::binary);
    out << templateWorkbook("CJA20 Template", 24, {{date(2023, 3, 1), "Service", "Court", 2.5}});
  }
  auto file = ImportFile::open(path.string());
  ASSERT_TRUE(file);
  // The reader takes the file over, so the file variable must not be used after this line.
  auto reader = NewExcelReader(std::move(*file), nonCapital, mileage);
  ASSERT_TRUE(reader) << reader.error().message;
  EXPECT_EQ(readAll(**reader).size(), 1u);
  EXPECT_TRUE((*reader)->Close());
  EXPECT_TRUE((*reader)->Close());

  // A file beyond the size bound is refused before it is opened as a workbook.
  auto large = home.root() / "large.xlsx";
  // The comma expression creates the empty file first, because resize_file needs one that exists.
  // Resizing then makes it one byte longer than the bound without writing that much content.
  std::filesystem::resize_file((std::ofstream(large), large), kMaxExcelFileBytes + 1);
  auto largeFile = ImportFile::open(large.string());
  ASSERT_TRUE(largeFile);
  auto refused = NewExcelReader(std::move(*largeFile), nonCapital, mileage);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("cannot read the workbook: ")) << refused.error().message;
}

// Shared strings let a small file show one long text in every row. Such a workbook is refused with
// the bound it passes: the sheet's text when the rows are many, a slip's description when not.
TEST_F(ExcelReaderTest, OneLongTextInEveryRowIsRefusedWithItsBound) {
  quorvel::testing::TempHome home;
  const std::string longText(32000, 'x');
  auto import = [&](std::size_t rows) {
    // 1,100 rows of 32,000 characters are 35,200,000 characters, above the 32 MB allowed for a
    // sheet. Ten rows are 320,000 and pass that bound, so the limit of 10,000 characters for a
    // description is reached instead, at the first slip.
    SheetRows sheet(rows, std::vector<Cell>{date(2023, 3, 1), "Service", "Court", 1.5, {}, {}, {}, longText});
    auto path = home.root() / ("shared-" + std::to_string(rows) + ".xlsx");
    const std::string bytes = templateWorkbook("CJA20 Template", 24, sheet);
    // The file stays below 102,400 bytes although it shows the text in each row. This makes sure
    // the test covers text that is repeated by reference, which a bound on the file size alone
    // would not catch.
    EXPECT_LT(bytes.size(), 100u << 10) << "the text is stored once";
    // The unnamed stream is closed at the end of this statement, before GetSlips opens the path.
    std::ofstream(path, std::ios::binary) << bytes;
    return GetSlips(path.string(), "excel", nonCapital, {}, mileage);
  };
  auto manyRows = import(1100);
  ASSERT_FALSE(manyRows);
  EXPECT_EQ(manyRows.error().message,
            "This Excel workbook could not be read\ncannot read the first sheet of the workbook: the sheet's cells hold "
            "more than 32 MB of text");
  auto fewRows = import(10);
  ASSERT_FALSE(fewRows);
  EXPECT_EQ(fewRows.error().message,
            "the description of slip 1 is longer than 10000 characters, the most one slip may hold");
}

// The generated templates: each reads back as its own type, and its example rows are valid slips.
TEST_F(ExcelReaderTest, GeneratedTemplatesReadBack) {
  RatePeriods capital = GetServiceRates(settings, "CJA-30");
  struct Case {
    const char* file;
    const char* voucherType;
    // True for the layout with a service category in column C, where services are priced from the
    // table and mileage gets a CJA code. In the other layout both stay empty and the hourly rate
    // is read from the sheet.
    bool codedLayout;
    float rate;
  };
  const Case cases[] = {
      {"nembra-CJA20-template.xlsx", "CJA-20", true, 164},
      {"nembra-CJA21-template.xlsx", "CJA-21", false, 125},
      {"nembra-CJA30-template.xlsx", "CJA-30", true, 210},
      {"nembra-CJA31-template.xlsx", "CJA-31", false, 125},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string bytes = quorvel::testing::readBytes(std::filesystem::path(QUORVEL_TEMPLATES_DIR) / c.file);
    ASSERT_FALSE(bytes.empty());
    // The rate of 210 marks the CJA-30 case, which needs the capital table. The CJA-21 and CJA-31
    // templates carry their own 125, so the table passed for them does not affect their services.
    auto opened = NewExcelReaderFromBytes(bytes, c.rate == 210 ? capital : nonCapital, mileage);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ((*opened)->voucherType(), c.voucherType);
    auto slips = readAll(**opened);
    const char* court = c.codedLayout ? "Court" : "";
    const char* research = c.codedLayout ? "Research" : "";
    // The four example rows cover two services, one mileage entry and one plain amount. Editing a
    // shipped template means changing this list too, as dates, units and descriptions are compared
    // exactly.
    std::vector<Slip> expected = {
        slip(TimePoint::local(2023, 3, 1), "Service", court, "", 2.5f, c.rate,
             c.codedLayout ? "Arraignment and detention hearing" : "Interview of a defence witness"),
        slip(TimePoint::local(2023, 3, 2), "Service", research, "", 1.25f, c.rate,
             c.codedLayout ? "Research for the motion to suppress" : "Review of the laboratory reports"),
        slip(TimePoint::local(2023, 3, 6), "Expense", "Travel Miles", c.codedLayout ? "ExpensesTravelMiles" : "", 42,
             0.655f, "Round trip to the courthouse"),
        slip(TimePoint::local(2023, 3, 7), "Expense", "Postage", "", 1, 12.4f, "Discovery mailed to the client"),
    };
    EXPECT_EQ(slips, expected);
  }
}

}  // namespace
}  // namespace quorvel::imports
