// The bill's totals by the categories of its voucher form, and its itemized statement.
#include <cmath>

#include "app/app.hpp"
#include "bills/compensation_maximum.hpp"
#include "exports/statement.hpp"
#include "platform/files.hpp"

namespace quorvel {

using logging::kv;

namespace {

// The form totals of bill `id`, with the maximum the health check holds its services to, over the
// bills of its appointment.
FormTotals totalsWithMaximum(const List<Bill>& bills, BillId id, const logging::Logger& log) {
  // The index is not checked here: callers pass a list from loadBillsWith, which has already
  // refused an id past its end.
  FormTotals totals = formTotals(bills[id]);
  auto maximums = CreateOrReadCaseMaximumSettings();
  // Without the maximums the totals are still worth showing, so the failure is only logged and the
  // maximum fields stay as formTotals left them.
  if (!maximums.ok()) {
    log.Error("Failed to read the case compensation maximums", kv("error", *maximums.error));
    return totals;
  }
  const auto check = checkAgainstMaximum(bills, id, maximums.value);
  if (check && check->Maximum && check->Maximum->Amount > 0) {
    // Rounded, not truncated, to whole cents: 19.99 * 100 comes out just below 1999 in binary
    // floating point, and a plain cast would give 1998.
    totals.MaximumCents = static_cast<std::int64_t>(std::llround(check->Maximum->Amount * 100));
    totals.MaximumFor = check->Maximum->For;
    totals.CountedServicesCents = check->Services.Cents;
    totals.CountedBills = check->Services.Bills;
  }
  return totals;
}

}  // namespace

// Takes no bills lock, since it changes no bill and works on its own copy of the list.
Result<FormTotals> App::GetBillSummary(const GetBillSummaryRequest& request) {
  log_.Debug("enter", kv("func", "App.GetBillSummary"), kv("request", request));
  auto bills = loadBillsWith(request.BillId);
  if (!bills) return std::unexpected(bills.error());
  FormTotals totals = totalsWithMaximum(*bills, request.BillId, log_);
  log_.Debug("exit", kv("func", "App.GetBillSummary"), kv("rows", totals.Rows.size()),
             kv("grandTotal", dollars(totals.GrandCents)));
  return totals;
}

Result<std::string> App::ExportBillStatement(const ExportBillStatementRequest& request) {
  log_.Debug("enter", kv("func", "App.ExportBillStatement"), kv("request", request));
  auto bills = loadBillsWith(request.BillId);
  if (!bills) return std::unexpected(bills.error());
  // A reference into *bills, so the list must stay alive and unchanged until the file name has
  // been made from it below.
  const Bill& bill = (*bills)[request.BillId];
  // The workbook is complete before the folder is looked up or a file is made, so a failure here
  // leaves nothing in Downloads. It shows the same totals as GetBillSummary, because both come
  // from totalsWithMaximum.
  auto workbook = exports::statementWorkbook(bill, totalsWithMaximum(*bills, request.BillId, log_), TimePoint::now());
  if (!workbook) {
    log_.Error("Failed to write the itemized statement", kv("error", workbook.error()));
    return fail("The statement could not be written\n{}", workbook.error().message);
  }
  auto downloads = platform::downloadsDirectory();
  if (!downloads) {
    log_.Error("Failed to find the Downloads folder", kv("error", downloads.error()));
    return fail("The statement could not be saved: your Downloads folder could not be found\n{}",
                downloads.error().message);
  }
  auto saved = platform::saveNewFile(*downloads, exports::statementFileName(bill), *workbook);
  if (!saved) {
    log_.Error("Failed to save the itemized statement", kv("error", saved.error()));
    return fail("The statement could not be saved in your Downloads folder ({})\n{}", downloads->string(),
                saved.error().message);
  }
  log_.Info("Saved the itemized statement", kv("file", saved->string()));
  // The path is the one saveNewFile reports, not one put together here from the folder and the
  // name asked for.
  return saved->string();
}

}  // namespace quorvel
