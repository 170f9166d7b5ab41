// The bill's totals by the categories of its voucher form.
#include "app/app.hpp"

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
  log_.Debug("exit", kv("func", "App.GetBillSummary"), kv("rows", totals.Rows.size()),
             kv("grandTotal", dollars(totals.GrandCents)));
  return totals;
}

}  // namespace quorvel
