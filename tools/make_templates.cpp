// Writes the four Excel slip templates into the folder given as the only argument:
// nembra-CJA20-template.xlsx, nembra-CJA21-template.xlsx, nembra-CJA30-template.xlsx and
// nembra-CJA31-template.xlsx. Cell A6 names the template; the column headings stand in the row
// above the first data row, and a few example rows (which import as valid slips) follow them.
#include <xlsxwriter.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace {

// One sample row for either layout. An empty optional or empty string leaves its cell unwritten,
// which is how service rows and expense rows share the struct.
struct Example {
  lxw_datetime date;
  const char* kind;
  const char* serviceCategory;  // CJA-20/30 layout only
  std::optional<double> hours;
  std::optional<double> hourlyRate;  // CJA-21/31 layout only
  const char* expenseCategory;
  std::optional<double> miles;
  std::optional<double> amount;
  const char* description;
};

// Everything that differs between the templates. writeTemplate, instructions and examples branch
// on these values, so a new template needs only another entry in main, provided it uses one of the
// two column layouts.
struct TemplateLayout {
  const char* fileType;  // "CJA20"
  const char* voucherType;  // "CJA-20"
  const char* caseKind;
  // Decides the meaning of columns C and D in the instructions, the headings and the example rows
  // alike; the three places have to change together.
  bool hoursPricedByTable;  // CJA-20/30: category and hours; CJA-21/31: hours and hourly rate
  // Must leave room for the instructions, which start at row 6: with n lines the value has to be
  // at least 6 + n, or writeTemplate refuses the layout.
  int headerRow;  // 0-based: the row above the first data row
  double exampleRate;
};

lxw_datetime day(int year, int month, int dayOfMonth) { return {year, month, dayOfMonth, 0, 0, 0}; }

// Each returned line takes one sheet row, so adding a line here pushes the text towards headerRow.
// The layouts priced by table get 16 lines and the others 11.
std::vector<std::string> instructions(const TemplateLayout& layout) {
  std::vector<std::string> lines = {
      "How to fill in this sheet",
      "Column A - Date: the day of the work or the expense, such as 3/1/2023.",
      "Column B - Kind: Service or Expense.",
  };
  if (layout.hoursPricedByTable) {
    lines.push_back("Column C - Service category (services only), such as Court, Interview, Research or Travel.");
    lines.push_back("Column D - Hours (services only) as a decimal number, such as 2.5. The hourly rate is taken "
                    "from the rate table for the date.");
  } else {
    lines.push_back("Column C - Hours (services only) as a decimal number, such as 2.5.");
    lines.push_back("Column D - Hourly rate in dollars (services only), such as 125.");
  }
  lines.push_back("Column E - Expense category (expenses only): Travel Miles for mileage; otherwise a name such as "
                  "Postage, Photocopies or Parking.");
  lines.push_back("Column F - Miles (Travel Miles only). The mileage rate is taken from the rate table for the date.");
  lines.push_back("Column G - Amount in dollars (other expenses), written without a dollar sign or thousands "
                  "separators, such as 12.40.");
  lines.push_back("Column H - Description of the work or the expense.");
  lines.push_back("Empty rows are skipped. A row without a date, a quantity or a price is imported as a skipped slip.");
  if (layout.hoursPricedByTable) {
    lines.push_back("Category names can be matched to CJA codes after the import; the match is remembered for later "
                    "imports.");
    lines.push_back("Travel Miles rows are entered on the Travel Miles line of the voucher.");
    lines.push_back("Dates must fall within the period of the voucher.");
    lines.push_back("Numbers must be plain decimals: 1.5, not 1:30.");
    lines.push_back("Do not insert or delete rows above the headings.");
  }
  lines.push_back("The rows below the headings are examples: delete them before entering your own slips.");
  return lines;
}

// Two service rows come first, then a mileage row and a row with a plain amount, so that both
// kinds and both ways of entering an expense are shown. Only the service descriptions depend on
// the layout.
std::vector<Example> examples(const TemplateLayout& layout) {
  // Counsel's services (CJA-20/30) or those of an investigator or expert (CJA-21/31).
  const bool counsel = layout.hoursPricedByTable;
  return {
      {day(2023, 3, 1), "Service", "Court", 2.5, layout.exampleRate, "", {}, {},
       counsel ? "Arraignment and detention hearing" : "Interview of a defence witness"},
      {day(2023, 3, 2), "Service", "Research", 1.25, layout.exampleRate, "", {}, {},
       counsel ? "Research for the motion to suppress" : "Review of the laboratory reports"},
      {day(2023, 3, 6), "Expense", "", {}, {}, "Travel Miles", 42, {}, "Round trip to the courthouse"},
      {day(2023, 3, 7), "Expense", "", {}, {}, "Postage", {}, 12.40, "Discovery mailed to the client"},
  };
}

// Builds one workbook in memory and saves it when it is closed. Returns false after a message on
// stderr if the workbook can't be created, the instructions don't fit, or saving fails. The folder
// is not created here.
bool writeTemplate(const std::string& folder, const TemplateLayout& layout) {
  std::string path = fmt::format("{}/nembra-{}-template.xlsx", folder, layout.fileType);
  lxw_workbook* workbook = workbook_new(path.c_str());
  if (workbook == nullptr) {
    std::fprintf(stderr, "make_templates: cannot create %s\n", path.c_str());
    return false;
  }
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Slips");

  lxw_format* heading = workbook_add_format(workbook);
  format_set_bold(heading);
  format_set_font_size(heading, 14);
  lxw_format* bold = workbook_add_format(workbook);
  format_set_bold(bold);
  lxw_format* columnHeading = workbook_add_format(workbook);
  format_set_bold(columnHeading);
  format_set_bottom(columnHeading, LXW_BORDER_THIN);
  format_set_bg_color(columnHeading, 0xDDEBF7);
  // Dates are stored as serial numbers, so without a number format the cell would show a plain
  // number instead of a day.
  lxw_format* dateFormat = workbook_add_format(workbook);
  format_set_num_format(dateFormat, "m/d/yyyy");
  lxw_format* decimals = workbook_add_format(workbook);
  format_set_num_format(decimals, "0.00");

  // Title block.
  worksheet_write_string(sheet, 0, 0, fmt::format("Time and expense slips for a {} voucher", layout.voucherType).c_str(),
                         heading);
  worksheet_write_string(sheet, 1, 0, layout.caseKind, nullptr);
  // headerRow is 0-based and Excel numbers rows from 1, so the first data row is headerRow + 2: a
  // value of 23 puts the headings in Excel row 24 and the first slip in row 25.
  worksheet_write_string(sheet, 2, 0,
                         fmt::format("Enter one slip per row from row {} on, then import this file as an Excel "
                                     "template.",
                                     layout.headerRow + 2)
                             .c_str(),
                         nullptr);
  worksheet_write_string(sheet, 3, 0, "Leave cell A6 as it is: it tells the import which template this is.", nullptr);
  // Row 5, column 0 is cell A6, the one the line above asks the user to keep. For CJA20 it holds
  // "CJA20 Template".
  worksheet_write_string(sheet, 5, 0, fmt::format("{} Template", layout.fileType).c_str(), bold);

  int row = 6;
  for (const std::string& line : instructions(layout)) {
    // Row 6 holds the first instruction, which serves as the heading of the block and is therefore
    // bold.
    worksheet_write_string(sheet, static_cast<lxw_row_t>(row), 0, line.c_str(), row == 6 ? bold : nullptr);
    ++row;
  }
  // After the loop, row is the first free row, so being equal to headerRow still fits. With 11
  // lines it ends at 17, exactly the header row of the CJA-21/31 layouts; with 16 lines it ends at
  // 22, leaving one blank row before 23.
  if (row > layout.headerRow) {
    std::fprintf(stderr, "make_templates: the instructions of %s run into the headings\n", layout.fileType);
    // The workbook, its sheet and its formats are released by closing it, so this early return has
    // to close it too.
    workbook_close(workbook);
    return false;
  }

  const char* headings20[] = {"Date", "Kind", "Service category", "Hours", "Expense category", "Miles", "Amount",
                              "Description"};
  const char* headings21[] = {"Date", "Kind", "Hours", "Hourly rate", "Expense category", "Miles", "Amount",
                              "Description"};
  // Only columns C and D differ; from column E on both layouts agree, which lets the code below
  // write those columns without a branch.
  const char** headings = layout.hoursPricedByTable ? headings20 : headings21;
  auto header = static_cast<lxw_row_t>(layout.headerRow);
  // The bound must equal the length of both heading arrays, since the pointer no longer carries
  // their size.
  for (lxw_col_t col = 0; col < 8; ++col) worksheet_write_string(sheet, header, col, headings[col], columnHeading);

  // Skips a missing value instead of writing 0, so an expense row has blank hours rather than a
  // quantity of zero.
  auto number = [&](lxw_row_t r, lxw_col_t c, std::optional<double> value, lxw_format* format) {
    if (value) worksheet_write_number(sheet, r, c, *value, format);
  };
  auto text = [&](lxw_row_t r, lxw_col_t c, const char* value) {
    if (value != nullptr && *value != '\0') worksheet_write_string(sheet, r, c, value, nullptr);
  };
  lxw_row_t r = header + 1;
  // The copy gives each pass its own modifiable date, whose address is passed to the library.
  for (Example example : examples(layout)) {
    worksheet_write_datetime(sheet, r, 0, &example.date, dateFormat);
    text(r, 1, example.kind);
    if (layout.hoursPricedByTable) {
      text(r, 2, example.serviceCategory);
      number(r, 3, example.hours, decimals);
    } else {
      number(r, 2, example.hours, decimals);
      // The rate accompanies hours only: the first service row gets 2.5 and 125 in columns C and
      // D, while expense rows leave both blank.
      number(r, 3, example.hours ? example.hourlyRate : std::nullopt, decimals);
    }
    text(r, 4, example.expenseCategory);
    number(r, 5, example.miles, nullptr);
    number(r, 6, example.amount, decimals);
    text(r, 7, example.description);
    ++r;
  }

  // Column widths; dates and amounts keep their formats in rows a user adds.
  worksheet_set_column(sheet, 0, 0, 12, dateFormat);
  worksheet_set_column(sheet, 1, 1, 10, nullptr);
  worksheet_set_column(sheet, 2, 3, 16, nullptr);
  worksheet_set_column(sheet, 4, 4, 18, nullptr);
  worksheet_set_column(sheet, 5, 5, 8, nullptr);
  worksheet_set_column(sheet, 6, 6, 10, decimals);
  worksheet_set_column(sheet, 7, 7, 48, nullptr);
  // Keeps everything down to the headings in view while the slips scroll beneath.
  worksheet_freeze_panes(sheet, header + 1, 0);

  // Column B offers the two kinds.
  const char* kinds[] = {"Service", "Expense", nullptr};
  // Zero-initialised so that the options not set below hold no stray values.
  lxw_data_validation validation{};
  validation.validate = LXW_VALIDATION_TYPE_LIST;
  validation.value_list = const_cast<char**>(kinds);
  validation.ignore_blank = LXW_VALIDATION_ON;
  // Covers 2000 rows from the first data row: with headings at row 23 these are rows 24 to 2023,
  // or 25 to 2024 as Excel counts. Rows further down get no drop-down list.
  worksheet_data_validation_range(sheet, header + 1, 1, header + 2000, 1, &validation);

  // The file is written only now, so an unwritable path shows up here. The call also frees the
  // workbook, so sheet and formats must not be used afterwards.
  lxw_error error = workbook_close(workbook);
  if (error != LXW_NO_ERROR) {
    std::fprintf(stderr, "make_templates: cannot write %s: %s\n", path.c_str(), lxw_strerror(error));
    return false;
  }
  return true;
}

}  // namespace

// Exits with 0 if all templates were written, 1 if one or more failed, and 2 for a wrong number of
// arguments.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_templates FOLDER\n");
    return 2;
  }
  // The header rows 23 and 17 follow from the length of the instructions for each layout; adding
  // lines there may require raising them here.
  const TemplateLayout layouts[] = {
      {"CJA20", "CJA-20", "Non-capital case: hours are priced from the non-capital hourly rates.", true, 23, 164},
      {"CJA21", "CJA-21", "Non-capital case, services of experts and others: enter hours and the hourly rate.", false,
       17, 125},
      {"CJA30", "CJA-30", "Capital case: hours are priced from the capital hourly rates.", true, 23, 210},
      {"CJA31", "CJA-31", "Capital case, services of experts and others: enter hours and the hourly rate.", false, 17,
       125},
  };
  bool ok = true;
  // The call stands before && ok so that it runs even after an earlier failure; the other way
  // round, the first failure would skip the remaining templates.
  for (const auto& layout : layouts) ok = writeTemplate(argv[1], layout) && ok;
  return ok ? 0 : 1;
}
