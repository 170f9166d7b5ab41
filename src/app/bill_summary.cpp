// The bill's totals by the categories of its voucher form.
#include <cmath>

#include "app/app.hpp"
#include "bills/compensation_maximum.hpp"

namespace quorvel {

using logging::kv;

Result<FormTotals> App::GetBillSummary(const GetBillSummaryRequest& request) {
  log_.Debug("enter", kv("func", "App.GetBillSummary"), kv("request", request));
  auto bills = loadBills();
  if (!bills) {
    log_.Debug("Failed to get bills", kv("error", bills.error()));
    return std::unexpected(bills.error());
  }
  if (request.BillId >= bills->size()) {
    log_.Debug("Bill not found", kv("id", request.BillId));
    return fail("bill not found");
  }
  FormTotals totals = formTotals((*bills)[request.BillId]);
  // The maximum is the one the health check holds the services to, over the bills of the appointment.
  auto maximums = CreateOrReadCaseMaximumSettings();
  if (!maximums.ok()) {
    log_.Error("Failed to read the case compensation maximums", kv("error", *maximums.error));
  } else {
    const auto check = checkAgainstMaximum(*bills, request.BillId, maximums.value);
    if (check && check->Maximum && check->Maximum->Amount > 0) {
      totals.MaximumCents = static_cast<std::int64_t>(std::llround(check->Maximum->Amount * 100));
      totals.MaximumFor = check->Maximum->For;
      totals.CountedServicesCents = check->Services.Cents;
      totals.CountedBills = check->Services.Bills;
    }
  }
  log_.Debug("exit", kv("func", "App.GetBillSummary"), kv("rows", totals.Rows.size()),
             kv("grandTotal", dollars(totals.GrandCents)));
  return totals;
}

}  // namespace quorvel
