/*
 * Adds up a bill's slips into the rows and totals of a form, taking each slip's numbers as
 * eVoucher would receive them, and writes the result as JSON. enteredFigures turns one slip into
 * whole tenths and cents; formTotals sorts those figures by CJA code and lays out the rows. The
 * code arrays drive both that sorting and the group names from formCategoryOf, so the two agree.
 * Rounding happens per slip, before integer sums: two slips of 2.25 hours make 23 + 23 = 46
 * tenths, not 45.
 */
#include "bills/form_totals.hpp"

#include <array>
#include <cmath>
#include <map>

#include "bills/cja_codes.hpp"
#include "bills/entry_rules.hpp"

namespace quorvel {
namespace {

// The order here is the order of the rows on a counsel form. A code may stand in only one of the
// two service arrays: formTotals reads both sections from one map, so a code in both would be
// counted in both subtotals.
constexpr std::array inCourt = {
    cja_code::ServicesArraignmentPleaHours, cja_code::ServicesBailDetentionHours, cja_code::ServicesMotionHours,
    cja_code::ServicesTrialHours,           cja_code::ServicesSentencingHours,    cja_code::ServicesRevocationHours,
    cja_code::ServicesAppealsCourtHours,    cja_code::ServicesOtherHours,
};
constexpr std::array outOfCourt = {
    cja_code::ServicesInterviewHours, cja_code::ServicesRecordHours, cja_code::ServicesResearchWritingHours,
    cja_code::ServicesTravelHours,    cja_code::ServicesInvestigativeOtherHours,
};
// Order does not matter in the two expense arrays, since each is summed into a single row.
constexpr std::array travelExpenses = {cja_code::ExpensesTravelMiles, cja_code::ExpensesTravelMisc};
constexpr std::array otherExpenses = {
    cja_code::ExpensesFacSimile, cja_code::ExpensesLongDistanceCharges, cja_code::ExpensesPhotocopies,
    cja_code::ExpensesPostage,   cja_code::ExpensesOtherExpenses,
};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& codes, const CJACode& code) {
  for (std::string_view c : codes) {
    if (code == c) return true;
  }
  return false;
}


// The line's name without the side of the court the catalogue puts before it
// ("In-Court - a. Arraignment and/or Plea" is "a. Arraignment and/or Plea").
std::string lineLabel(const CJACodes& catalogue, std::string_view code) {
  auto found = catalogue.find(CJACode(code));
  if (found == catalogue.end()) return std::string(code);
  const std::string& text = found->second;
  // The spaces matter: the hyphen inside "In-Court" is not matched, and only the text up to the
  // first " - " is dropped.
  const auto dash = text.find(" - ");
  return dash == std::string::npos ? text : text.substr(dash + 3);
}

struct Sum {
  std::int64_t tenths = 0;
  std::int64_t cents = 0;
  std::uint32_t slips = 0;
  void add(const EnteredFigures& figures) {
    tenths += figures.tenths;
    cents += figures.cents;
    ++slips;
  }
  void add(const Sum& other) {
    tenths += other.tenths;
    cents += other.cents;
    slips += other.slips;
  }
};

FormTotalRow makeRow(std::string_view section, std::string_view kind, std::string_view category, std::string label,
                     const Sum& sum, bool withHours) {
  // Filled by position, so the order must follow the fields of FormTotalRow; hours start out
  // empty.
  FormTotalRow row{std::string(section), std::string(kind), std::string(category), std::move(label), std::nullopt,
                   sum.cents, sum.slips};
  // Without hours the field stays empty rather than 0, and writeJson then writes null.
  if (withHours) row.Tenths = sum.tenths;
  return row;
}

}  // namespace

// Gives the first row of that category, or null when the form has none, as for the in-court total
// on a voucher that is not counsel's. The pointer goes into Rows and is good only until Rows
// changes.
const FormTotalRow* FormTotals::row(std::string_view category) const {
  for (const FormTotalRow& r : Rows) {
    if (r.Category == category) return &r;
  }
  return nullptr;
}

// Works on a rounded copy, so the bill itself is untouched. On a CJA-20 service, 2.25 hours at 100
// dollars become 23 tenths and 23000 cents.
EnteredFigures enteredFigures(const VoucherType& voucherType, const Slip& slip, bool service) {
  Slip entered = slip;
  roundForEntry(voucherType, entered, service);
  EnteredFigures figures;
  if (service || entered.CJACode == cja_code::ExpensesTravelMiles) {
    figures.tenths = wholeUnitsHalfUp(entered.Units, 1);
    // Priced from the rounded tenths, not the stored units, so hours times rate agrees with the
    // amount shown. 3 miles at 0.655 give 1.965 dollars, which rounds up to 197 cents.
    figures.cents = wholeUnitsHalfUp(static_cast<double>(figures.tenths) / 10.0 * static_cast<double>(entered.Rate), 2);
  } else {
    // An amount with a fraction of a cent has already become one unit at the rounded price: 3 ×
    // 0.335 = 1.005 arrives here as 1 × 1.01, or 101 cents.
    figures.cents = wholeUnitsHalfUp(static_cast<double>(entered.Units) * static_cast<double>(entered.Rate), 2);
  }
  return figures;
}

// A code is looked up only in the arrays for its own list, so an expense code on a service slip
// counts as no code, just as in formTotals.
std::string_view formCategoryOf(const VoucherType& voucherType, const CJACode& code, bool service) {
  constexpr std::string_view none = "No CJA code yet";
  const bool byLine = voucher_type::isCounsel(voucherType);
  if (service) {
    if (among(inCourt, code)) return byLine ? "In court" : "Services";
    if (among(outOfCourt, code)) return byLine ? "Out of court" : "Services";
    return none;
  }
  if (among(travelExpenses, code)) return byLine ? "Travel expenses" : "Expenses";
  if (among(otherExpenses, code)) return byLine ? "Other expenses" : "Expenses";
  return none;
}

FormTotals formTotals(const Bill& bill) {
  const VoucherType& voucherType = bill.Summary.VoucherType;
  FormTotals totals;
  totals.VoucherType = voucherType;

  const CJACodes serviceCatalogue = GetCJACodes(std::string(slip_type::Service));
  std::map<std::string_view, Sum> byCode;
  Sum servicesWithoutCode, expensesWithoutCode, services, travel, other;
  for (const Slip& slip : bill.ServiceSlips) {
    const EnteredFigures figures = enteredFigures(voucherType, slip, true);
    if (among(inCourt, slip.CJACode) || among(outOfCourt, slip.CJACode)) {
      // The map keys are views, so slip must stay a reference into the bill; a copy made per turn
      // could leave them dangling.
      byCode[slip.CJACode.view()].add(figures);
    } else {
      servicesWithoutCode.add(figures);
    }
    // Counted with or without a code, so the services total equals the coded lines plus the row
    // without a code.
    services.add(figures);
  }
  for (const Slip& slip : bill.ExpenseSlips) {
    const EnteredFigures figures = enteredFigures(voucherType, slip, false);
    if (among(travelExpenses, slip.CJACode)) {
      travel.add(figures);
    } else if (among(otherExpenses, slip.CJACode)) {
      other.add(figures);
    } else {
      expensesWithoutCode.add(figures);
    }
  }
  Sum expenses = travel;
  expenses.add(other);
  expenses.add(expensesWithoutCode);
  // Miles are no hours: the expense rows carry amounts only.
  expenses.tenths = 0;

  const bool byLine = voucher_type::isCounsel(voucherType);
  auto& rows = totals.Rows;
  if (byLine) {
    auto addLines = [&](const auto& codes, std::string_view section, std::string_view totalCategory,
                        std::string totalLabel) {
      Sum sectionSum;
      for (std::string_view code : codes) {
        // Indexing inserts a zero sum for a code no slip uses, so every line of the section gets
        // its row.
        const Sum& sum = byCode[code];
        rows.push_back(makeRow(section, form_row_kind::Category, code, lineLabel(serviceCatalogue, code), sum, true));
        sectionSum.add(sum);
      }
      rows.push_back(makeRow(section, form_row_kind::Subtotal, totalCategory, std::move(totalLabel), sectionSum, true));
    };
    addLines(inCourt, form_section::InCourt, form_category::InCourtTotal, "Total in court");
    addLines(outOfCourt, form_section::OutOfCourt, form_category::OutOfCourtTotal, "Total out of court");
  }
  // Shown for any voucher type, but only when such slips exist; these slips are in no subtotal, so
  // this row accounts for the difference from the total.
  if (servicesWithoutCode.slips > 0) {
    rows.push_back(makeRow(form_section::Services, form_row_kind::Category, form_category::ServicesWithoutCode,
                           "Services with no CJA code yet", servicesWithoutCode, true));
  }
  rows.push_back(makeRow(form_section::Services, form_row_kind::Total, form_category::ServicesTotal, "Services total",
                         services, true));
  if (byLine) {
    rows.push_back(makeRow(form_section::Expenses, form_row_kind::Category, form_category::TravelExpenses,
                           "Travel expenses", travel, false));
    rows.push_back(makeRow(form_section::Expenses, form_row_kind::Category, form_category::OtherExpenses,
                           "Other expenses", other, false));
  }
  if (expensesWithoutCode.slips > 0) {
    rows.push_back(makeRow(form_section::Expenses, form_row_kind::Category, form_category::ExpensesWithoutCode,
                           "Expenses with no CJA code yet", expensesWithoutCode, false));
  }
  rows.push_back(makeRow(form_section::Expenses, form_row_kind::Total, form_category::ExpensesTotal, "Expenses total",
                         expenses, false));
  // The expense tenths were cleared above, so adding them leaves the service hours unmixed with
  // miles.
  Sum grand = services;
  grand.add(expenses);
  rows.push_back(makeRow(form_section::Total, form_row_kind::Total, form_category::GrandTotal, "Grand total", grand,
                         false));

  totals.ServicesCents = services.cents;
  totals.ExpensesCents = expenses.cents;
  totals.GrandCents = grand.cents;
  return totals;
}

// Amounts are kept in cents and turned into dollars only here.
void writeJson(JsonWriter& w, const FormTotals& totals) {
  w.beginObject();
  w.plainKey("VoucherType");
  w.string(totals.VoucherType);
  w.plainKey("Rows");
  w.beginArray();
  for (const FormTotalRow& row : totals.Rows) {
    w.beginObject();
    w.plainKey("Section");
    w.string(row.Section);
    w.plainKey("Kind");
    w.string(row.Kind);
    w.plainKey("Category");
    w.string(row.Category);
    w.plainKey("Label");
    w.string(row.Label);
    w.plainKey("Hours");
    if (row.Tenths) {
      w.number(hours(*row.Tenths));
    } else {
      w.null();
    }
    w.plainKey("Amount");
    w.number(dollars(row.Cents));
    w.plainKey("Slips");
    w.unsignedInteger(row.Slips);
    w.endObject();
  }
  w.endArray();
  w.plainKey("ServicesTotal");
  w.number(dollars(totals.ServicesCents));
  w.plainKey("ExpensesTotal");
  w.number(dollars(totals.ExpensesCents));
  w.plainKey("GrandTotal");
  w.number(dollars(totals.GrandCents));
  w.plainKey("Maximum");
  // Without a maximum, "Maximum" is null and the three keys that explain it are left out
  // altogether. formTotals does not set it, so a caller that wants it written must fill in the
  // maximum fields first.
  if (totals.MaximumCents) {
    w.number(dollars(*totals.MaximumCents));
    w.plainKey("MaximumFor");
    w.string(totals.MaximumFor);
    w.plainKey("CountedServicesTotal");
    w.number(dollars(totals.CountedServicesCents));
    w.plainKey("CountedBills");
    w.unsignedInteger(totals.CountedBills);
  } else {
    w.null();
  }
  w.endObject();
}

}  // namespace quorvel
