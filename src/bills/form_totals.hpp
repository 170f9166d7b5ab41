// The totals of a bill by the categories of its voucher form, as a reviewer adds them up: on CJA-20
// and CJA-30 each in-court and out-of-court line with the hours and amount of its slips, the
// in-court and out-of-court totals, travel and other expenses and the grand total; on CJA-21 and
// CJA-31 the services and expenses totals.
//
// Every figure is the one eVoucher will hold: each slip's hours (or miles) in tenths and its amount
// in cents, as roundForEntry makes them, added up in whole tenths and cents. They are the totals
// the bills list and the bill page show. Skipped slips are not on the bill and count nowhere; a
// service or expense without a code of its list is counted on a row of its own ("no CJA code
// yet"), within its list's total, so that the totals still add up to the whole bill.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.hpp"
#include "common/records.hpp"

namespace quorvel {

// Where a row of the summary stands on the form.
namespace form_section {
inline constexpr std::string_view InCourt = "InCourt";
inline constexpr std::string_view OutOfCourt = "OutOfCourt";
inline constexpr std::string_view Services = "Services";
inline constexpr std::string_view Expenses = "Expenses";
inline constexpr std::string_view Total = "Total";
}  // namespace form_section

// What a row adds up: the slips of one category, a section's subtotal, or a total of the bill.
namespace form_row_kind {
inline constexpr std::string_view Category = "Category";
inline constexpr std::string_view Subtotal = "Subtotal";
inline constexpr std::string_view Total = "Total";
}  // namespace form_row_kind

// The codes of the rows that are no CJA code of a single line.
namespace form_category {
inline constexpr std::string_view InCourtTotal = "InCourtTotal";
inline constexpr std::string_view OutOfCourtTotal = "OutOfCourtTotal";
inline constexpr std::string_view ServicesWithoutCode = "ServicesWithoutCode";
inline constexpr std::string_view ServicesTotal = "ServicesTotal";
inline constexpr std::string_view TravelExpenses = "TravelExpenses";
inline constexpr std::string_view OtherExpenses = "OtherExpenses";
inline constexpr std::string_view ExpensesWithoutCode = "ExpensesWithoutCode";
inline constexpr std::string_view ExpensesTotal = "ExpensesTotal";
inline constexpr std::string_view GrandTotal = "GrandTotal";
}  // namespace form_category

// One row of the summary. Hours are set on rows of services only; money is in whole cents here and
// in dollars in the JSON form.
struct FormTotalRow {
  std::string Section;
  std::string Kind;
  // A CJA code for a line of the form, else one of form_category.
  std::string Category;
  std::string Label;
  std::optional<std::int64_t> Tenths;
  std::int64_t Cents = 0;
  std::uint32_t Slips = 0;
  bool operator==(const FormTotalRow&) const = default;
};

struct FormTotals {
  quorvel::VoucherType VoucherType;
  std::vector<FormTotalRow> Rows;
  std::int64_t ServicesCents = 0;
  std::int64_t ExpensesCents = 0;
  std::int64_t GrandCents = 0;
  // The most the services may come to without a waiver, in cents, when the bill says; what it is
  // for ("a felony"); and the services held to it: this bill's with those of the other bills of its
  // appointment (its interim vouchers), in cents, and how many bills that is.
  std::optional<std::int64_t> MaximumCents;
  std::string MaximumFor;
  std::int64_t CountedServicesCents = 0;
  std::size_t CountedBills = 0;
  // The row of a category, or null.
  const FormTotalRow* row(std::string_view category) const;
};

// A slip's hours (or miles) in tenths and its amount in cents, as the voucher will hold them.
struct EnteredFigures {
  std::int64_t tenths = 0;
  std::int64_t cents = 0;
};
EnteredFigures enteredFigures(const VoucherType& voucherType, const Slip& slip, bool service);

// Where a slip with this code is added up on the form of its voucher type: "In court", "Out of
// court", "Travel expenses" or "Other expenses" on CJA-20 and CJA-30, "Services" or "Expenses" on
// the others, and "No CJA code yet" for a code that is on no line of its list.
std::string_view formCategoryOf(const VoucherType& voucherType, const CJACode& code, bool service);

// The form totals of a bill; the maximum is left for the caller to fill.
FormTotals formTotals(const Bill& bill);

// Dollars of a number of cents, and hours of a number of tenths, as the JSON form writes them.
inline double dollars(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }
inline double hours(std::int64_t tenths) { return static_cast<double>(tenths) / 10.0; }

// The JSON form answered by GetBillSummary: {"VoucherType", "Rows": [{"Section", "Kind",
// "Category", "Label", "Hours" (null on rows without hours), "Amount", "Slips"}], "ServicesTotal",
// "ExpensesTotal", "GrandTotal", "Maximum" (null when the bill has none), and with a maximum
// "MaximumFor", "CountedServicesTotal" and "CountedBills"}, money in dollars.
void writeJson(JsonWriter& w, const FormTotals& totals);

}  // namespace quorvel
