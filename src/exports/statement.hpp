// The itemized statement of a bill: an Excel workbook an attorney keeps with the voucher or
// attaches to it. Its first sheet adds the bill up by the categories of the voucher form and holds
// the services against the case compensation maximum; a sheet of services and one of expenses list
// every slip on the bill. The case and the voucher are named at the top of each sheet. Dates are
// Excel dates and money is in Excel's currency format; every figure is the one eVoucher will hold
// (hours and miles in tenths, amounts in cents). Skipped slips are not on the bill and are left
// out.
#pragma once

#include <filesystem>
#include <string>

#include "bills/form_totals.hpp"
#include "common/error.hpp"
#include "common/records.hpp"
#include "common/time_point.hpp"

namespace quorvel::exports {

// The workbook's bytes. `totals` are the bill's form totals with its maximum filled in (or none);
// `saved` is the time shown as when the statement was made. The workbook is built in a private
// temporary folder, removed before this returns.
Result<std::string> statementWorkbook(const Bill& bill, const FormTotals& totals, const TimePoint& saved);

// The file name the statement is saved under: "Itemized statement <case> <voucher type>.xlsx",
// the case by its number (else its title), in letters, digits, spaces, dots, dashes and
// underscores only, so that any system takes it and nothing from the eVoucher pages can name
// another folder.
std::string statementFileName(const Bill& bill);

}  // namespace quorvel::exports
