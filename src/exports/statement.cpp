#include "exports/statement.hpp"

#include <xlsxwriter.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "bills/cja_codes.hpp"
#include "bills/compensation_maximum.hpp"
#include "bills/entry_rules.hpp"
#include "platform/files.hpp"
#include "platform/temp_folder.hpp"

namespace quorvel::exports {
namespace {

namespace fs = std::filesystem;

// The most a cell holds (Excel's own limit, in characters; counted here in bytes, which is never
// fewer).
constexpr std::size_t kMostCellBytes = 32767;

// A text as a cell takes it: control characters other than tab and line feed (which XML cannot
// carry, or which mean nothing in a cell) become spaces, and a text past a cell's limit is cut at
// a character's start. Texts are UTF-8 already: the bills file holds nothing else.
std::string cellText(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kMostCellBytes));
  for (char c : text.substr(0, kMostCellBytes)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') continue;
    out.push_back((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7F ? ' ' : c);
  }
  if (text.size() > kMostCellBytes) {
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
  }
  return out;
}

std::optional<lxw_datetime> excelDate(const TimePoint& point) {
  if (point.isZero()) return std::nullopt;
  const TimePoint::Civil day = point.civil();
  // Excel's dates begin with 1900 and end with 9999.
  if (day.year < 1900 || day.year > 9999) return std::nullopt;
  return lxw_datetime{day.year, day.month, day.day, 0, 0, 0.0};
}

// One slip as the statement lists it, with the figures eVoucher will hold.
struct Line {
  std::optional<lxw_datetime> date;
  std::string category;
  // The code's name in the catalogue, else the code as the slip holds it.
  std::string codeName;
  double quantity = 0;
  double rate = 0;
  std::int64_t cents = 0;
  std::string description;
};

std::vector<Line> linesOf(const Bill& bill, const List<Slip>& slips, bool service) {
  const CJACodes catalogue = GetCJACodes(std::string(service ? slip_type::Service : slip_type::Expense));
  const VoucherType& voucherType = bill.Summary.VoucherType;
  std::vector<Line> lines;
  lines.reserve(slips.size());
  for (const Slip& slip : slips) {
    Slip entered = slip;
    roundForEntry(voucherType, entered, service);
    const EnteredFigures figures = enteredFigures(voucherType, slip, service);
    Line line;
    line.date = excelDate(slip.Date);
    line.category = std::string(formCategoryOf(voucherType, slip.CJACode, service));
    const auto name = catalogue.find(slip.CJACode);
    line.codeName = name == catalogue.end() ? std::string(slip.CJACode.view()) : name->second;
    const bool inTenths = service || slip.CJACode == cja_code::ExpensesTravelMiles;
    line.quantity = inTenths ? hours(figures.tenths) : static_cast<double>(entered.Units);
    line.rate = static_cast<double>(wholeUnitsHalfUp(entered.Rate, 2)) / 100.0;
    line.cents = figures.cents;
    line.description = slip.Description;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string caseText(const Appointment& appointment) {
  const std::string& title = appointment.CaseTitle;
  const std::string& number = appointment.CaseNumber;
  if (!title.empty() && !number.empty()) return fmt::format("{} ({})", title, number);
  if (!title.empty()) return title;
  if (!number.empty()) return number;
  return "No eVoucher appointment chosen yet";
}

std::string voucherText(const Bill& bill) {
  const std::string& type = bill.Summary.VoucherType;
  const Voucher& voucher = bill.Voucher;
  std::string text;
  if (!voucher.DocumentNumber.empty()) {
    text = fmt::format("{}, document {}", type, voucher.DocumentNumber);
  } else if (!voucher.Id.empty()) {
    text = fmt::format("{}, eVoucher document id {}", type, voucher.Id);
  } else {
    return fmt::format("{}, no eVoucher voucher chosen yet", type);
  }
  if (!voucher.StatusDesc.empty()) text += fmt::format(" ({})", voucher.StatusDesc);
  return text;
}

// Why a bill has no maximum on its statement.
std::string noMaximumText(const Bill& bill) {
  const std::string& type = bill.Summary.VoucherType;
  if (type == voucher_type::CJA30 || type == voucher_type::CJA31) return "none: capital cases have no maximum";
  if (type == voucher_type::CJA20 && bill.Summary.RepresentationKind.empty()) {
    return "not known until the kind of representation is chosen on the bill";
  }
  return "not known for this bill";
}

// The workbook being written, with its formats, and the first error any call met.
class Writer {
 public:
  Writer(lxw_workbook* workbook) : workbook_(workbook) {
    title_ = format();
    format_set_bold(title_);
    format_set_font_size(title_, 14);
    bold_ = format();
    format_set_bold(bold_);
    heading_ = format();
    format_set_bold(heading_);
    format_set_bottom(heading_, LXW_BORDER_THIN);
    format_set_text_wrap(heading_);
    date_ = format();
    format_set_num_format(date_, "m/d/yyyy");
    money_ = format();
    format_set_num_format(money_, "$#,##0.00");
    boldMoney_ = format();
    format_set_num_format(boldMoney_, "$#,##0.00");
    format_set_bold(boldMoney_);
    hours_ = format();
    format_set_num_format(hours_, "#,##0.0");
    boldHours_ = format();
    format_set_num_format(boldHours_, "#,##0.0");
    format_set_bold(boldHours_);
    wrap_ = format();
    format_set_text_wrap(wrap_);
    format_set_align(wrap_, LXW_ALIGN_VERTICAL_TOP);
  }

  lxw_worksheet* sheet(const char* name) {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook_, name);
    if (sheet == nullptr) failed("add the sheet");
    return sheet;
  }
  void text(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, std::string_view value, lxw_format* format = nullptr) {
    check(worksheet_write_string(sheet, row, col, cellText(value).c_str(), format));
  }
  void number(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, double value, lxw_format* format) {
    check(worksheet_write_number(sheet, row, col, value, format));
  }
  void money(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, std::int64_t cents, bool strong = false) {
    number(sheet, row, col, dollars(cents), strong ? boldMoney_ : money_);
  }
  void date(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const std::optional<lxw_datetime>& value) {
    if (!value) return;
    lxw_datetime copy = *value;
    check(worksheet_write_datetime(sheet, row, col, &copy, date_));
  }
  // The widths of the columns from A on; printed across, as wide as one page.
  void layout(lxw_worksheet* sheet, std::initializer_list<double> widths) {
    lxw_col_t col = 0;
    for (double width : widths) {
      check(worksheet_set_column(sheet, col, col, width, nullptr));
      ++col;
    }
    worksheet_set_landscape(sheet);
    worksheet_fit_to_pages(sheet, 1, 0);
  }
  // The rows naming the case and the voucher at the top of a sheet; answers the row after them.
  lxw_row_t top(lxw_worksheet* sheet, std::string_view title, const Bill& bill) {
    text(sheet, 0, 0, title, title_);
    text(sheet, 1, 0, "Case", bold_);
    text(sheet, 1, 1, caseText(bill.Appointment));
    text(sheet, 2, 0, "Voucher", bold_);
    text(sheet, 2, 1, voucherText(bill));
    return 3;
  }
  void check(lxw_error error) {
    if (error != LXW_NO_ERROR && !error_) error_ = lxw_strerror(error);
  }
  void failed(std::string_view what) {
    if (!error_) error_ = fmt::format("could not {}", what);
  }
  const std::optional<std::string>& error() const { return error_; }

  lxw_format *title_, *bold_, *heading_, *date_, *money_, *boldMoney_, *hours_, *boldHours_, *wrap_;

 private:
  lxw_format* format() { return workbook_add_format(workbook_); }
  lxw_workbook* workbook_;
  std::optional<std::string> error_;
};

void writeSummary(Writer& w, const Bill& bill, const FormTotals& totals, const TimePoint& saved) {
  lxw_worksheet* sheet = w.sheet("Summary");
  if (sheet == nullptr) return;
  w.layout(sheet, {26, 48, 8, 10, 14});
  lxw_row_t row = w.top(sheet, "Itemized statement", bill);
  if (!bill.Appointment.PersonRepresented.empty()) {
    w.text(sheet, row, 0, "Person represented", w.bold_);
    w.text(sheet, row, 1, bill.Appointment.PersonRepresented);
    ++row;
  }
  if (!bill.Appointment.AttorneyName.empty()) {
    w.text(sheet, row, 0, "Attorney", w.bold_);
    w.text(sheet, row, 1, bill.Appointment.AttorneyName);
    ++row;
  }
  w.text(sheet, row, 0, "Saved", w.bold_);
  w.date(sheet, row, 1, excelDate(saved));
  row += 2;

  const bool withHours =
      std::any_of(totals.Rows.begin(), totals.Rows.end(), [](const FormTotalRow& r) { return r.Tenths.has_value(); });
  w.text(sheet, row, 0, "Form category", w.heading_);
  w.text(sheet, row, 1, "Line", w.heading_);
  w.text(sheet, row, 2, "Slips", w.heading_);
  w.text(sheet, row, 3, withHours ? "Hours" : "", w.heading_);
  w.text(sheet, row, 4, "Amount", w.heading_);
  ++row;
  static const std::map<std::string_view, std::string_view> sections = {
      {form_section::InCourt, "In court"},   {form_section::OutOfCourt, "Out of court"},
      {form_section::Services, "Services"},  {form_section::Expenses, "Expenses"},
      {form_section::Total, "Total"},
  };
  for (const FormTotalRow& line : totals.Rows) {
    const bool strong = line.Kind != form_row_kind::Category;
    const auto section = sections.find(line.Section);
    w.text(sheet, row, 0, section == sections.end() ? line.Section : section->second, strong ? w.bold_ : nullptr);
    w.text(sheet, row, 1, line.Label, strong ? w.bold_ : nullptr);
    w.number(sheet, row, 2, line.Slips, strong ? w.bold_ : nullptr);
    if (line.Tenths) w.number(sheet, row, 3, hours(*line.Tenths), strong ? w.boldHours_ : w.hours_);
    w.money(sheet, row, 4, line.Cents, strong);
    ++row;
  }
  ++row;

  w.text(sheet, row, 0, "Case compensation maximum", w.bold_);
  if (!totals.MaximumCents) {
    w.text(sheet, row, 1, noMaximumText(bill));
  } else {
    const std::int64_t maximum = *totals.MaximumCents;
    const std::int64_t counted = totals.CountedServicesCents;
    w.text(sheet, row, 1, fmt::format("for {}", totals.MaximumFor));
    w.money(sheet, row, 4, maximum);
    ++row;
    w.text(sheet, row, 0, "Services held to it", w.bold_);
    w.text(sheet, row, 1,
           totals.CountedBills > 1 ? fmt::format("this bill with the other bills of its appointment ({} bills)", totals.CountedBills)
                                   : std::string("this bill"));
    w.money(sheet, row, 4, counted);
    ++row;
    if (counted > maximum) {
      w.text(sheet, row, 0, "Over the maximum", w.bold_);
      w.text(sheet, row, 1, "the voucher needs a waiver (the presiding judge's certification and the chief judge's approval)");
      w.money(sheet, row, 4, counted - maximum, true);
    } else {
      w.text(sheet, row, 0, "Left under the maximum", w.bold_);
      w.money(sheet, row, 4, maximum - counted);
    }
  }
}

// The lines of one list, and beneath them its total row of the form totals.
void writeSlips(Writer& w, const Bill& bill, const char* name, const std::vector<Line>& lines, bool service,
                const FormTotalRow* total) {
  lxw_worksheet* sheet = w.sheet(name);
  if (sheet == nullptr) return;
  // The sheet's settings come before its rows: each row is written out once the next begins.
  const lxw_row_t headings = 4;
  if (!lines.empty()) w.check(worksheet_autofilter(sheet, headings, 0, headings + static_cast<lxw_row_t>(lines.size()), 6));
  worksheet_freeze_panes(sheet, headings + 1, 0);
  w.check(worksheet_repeat_rows(sheet, headings, headings));
  w.layout(sheet, {11, 16, 40, 10, 11, 13, 70});

  w.top(sheet, service ? "Services" : "Expenses", bill);
  lxw_row_t row = headings;
  const char* titles[] = {"Date", "Form category", "CJA code", service ? "Hours" : "Quantity", "Rate", "Amount", "Description"};
  for (lxw_col_t col = 0; col < 7; ++col) w.text(sheet, row, col, titles[col], w.heading_);
  ++row;
  for (const Line& line : lines) {
    w.date(sheet, row, 0, line.date);
    w.text(sheet, row, 1, line.category);
    w.text(sheet, row, 2, line.codeName);
    w.number(sheet, row, 3, line.quantity, service ? w.hours_ : nullptr);
    w.number(sheet, row, 4, line.rate, w.money_);
    w.money(sheet, row, 5, line.cents);
    w.text(sheet, row, 6, line.description, w.wrap_);
    ++row;
  }
  if (lines.empty()) {
    w.text(sheet, row, 0, service ? "No services on this bill." : "No expenses on this bill.");
    ++row;
  }
  w.text(sheet, row, 0, "Total", w.bold_);
  if (total != nullptr && total->Tenths) w.number(sheet, row, 3, hours(*total->Tenths), w.boldHours_);
  w.money(sheet, row, 5, total != nullptr ? total->Cents : 0, true);
}

// Removes the scratch folder however the writing ends.
struct ScratchFolder {
  fs::path path;
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

}  // namespace

Result<std::string> statementWorkbook(const Bill& bill, const FormTotals& totals, const TimePoint& saved) {
  auto made = platform::createPrivateTempFolder("quorvel-statement");
  if (!made) return std::unexpected(made.error());
  const ScratchFolder scratch{*made};
  // The library opens its files with fopen, so it is given the folder's narrow name. It keeps its
  // own working files in the private folder too: the system's default (tmpfile) is the root of the
  // system drive on Windows, which a user may not write to.
  auto folder = platform::narrowFilePath(scratch.path);
  if (!folder) return std::unexpected(folder.error());
  const std::string file = *folder + "/statement.xlsx";
  lxw_workbook_options options{};
  // Each row goes to the working file once it is written (the sheets are written top to bottom),
  // so a bill of any size costs little memory.
  options.constant_memory = LXW_TRUE;
  options.tmpdir = folder->data();
  lxw_workbook* workbook = workbook_new_opt(file.c_str(), &options);
  if (workbook == nullptr) return fail("the statement workbook could not be started");

  Writer w(workbook);
  writeSummary(w, bill, totals, saved);
  writeSlips(w, bill, "Services", linesOf(bill, bill.ServiceSlips, true), true,
             totals.row(form_category::ServicesTotal));
  writeSlips(w, bill, "Expenses", linesOf(bill, bill.ExpenseSlips, false), false,
             totals.row(form_category::ExpensesTotal));
  const lxw_error closed = workbook_close(workbook);
  if (w.error()) return fail("the statement could not be written: {}", *w.error());
  if (closed != LXW_NO_ERROR) return fail("the statement could not be written: {}", lxw_strerror(closed));
  return platform::readWholeFile(scratch.path / "statement.xlsx");
}

namespace {
bool plainInName(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' ||
         c == '-' || c == '_';
}
}  // namespace

std::string statementFileName(const Bill& bill) {
  const std::string& which =
      !bill.Appointment.CaseNumber.empty() ? bill.Appointment.CaseNumber : bill.Appointment.CaseTitle;
  std::string named;
  for (char c : which) {
    const char kept = plainInName(c) ? c : '-';
    // Runs of replaced characters and spaces fold into one.
    if ((kept == '-' || kept == ' ') && !named.empty() && named.back() == kept) continue;
    named.push_back(kept);
    if (named.size() >= 60) break;
  }
  // Windows takes no name ending in a dot or space, and dots alone could read as folders.
  while (!named.empty() && (named.back() == '.' || named.back() == ' ' || named.back() == '-')) named.pop_back();
  while (!named.empty() && (named.front() == '.' || named.front() == ' ' || named.front() == '-')) named.erase(0, 1);
  std::string name = "Itemized statement";
  if (!named.empty()) name += " " + named;
  if (!bill.Summary.VoucherType.empty()) {
    std::string type;
    for (char c : bill.Summary.VoucherType) {
      if (plainInName(c) && c != ' ' && c != '.') type.push_back(c);
    }
    if (!type.empty()) name += " " + type;
  }
  return name + ".xlsx";
}

}  // namespace quorvel::exports
