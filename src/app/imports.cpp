// The import commands: choose an export file and count its slips (naming the program it seems to
// come from when that is not the one chosen), import a file into a bill, and
// download an Excel template.
#include <limits>
#include <map>

#include "app/app.hpp"
#include "bills/slip_identity.hpp"
#include "common/courts.hpp"
#include "common/rates.hpp"
#include "imports/import.hpp"
#include "imports/recognise.hpp"
#include "imports/templates.hpp"
#include "platform/memory.hpp"

namespace quorvel {

using logging::kv;

Result<App::ImportRates> App::getRates(const VoucherType& voucherType) {
  auto rates = CreateOrReadRatesSettings();
  if (!rates.ok() || rates.value.NonCapitalCases.empty() || rates.value.CapitalCases.empty() ||
      rates.value.TravelByAutomobile.empty()) {
    log_.Debug("failed to load rates from disk");
    return fail("failed to load rates from disk");
  }
  ImportRates found{GetServiceRates(rates.value, voucherType), GetMileageRates(rates.value)};
  if (found.service.empty()) {
    log_.Debug("failed to find service rates", kv("voucherType", voucherType));
    return fail("failed to find service rates for {}", voucherType);
  }
  return found;
}

Result<std::string> App::GetRatesAsOf() {
  auto rates = CreateOrReadRatesSettings();
  if (!rates.ok()) {
    log_.Error("Failed to load rates from disk", kv("error", *rates.error));
    return fail("failed to load rates from disk");
  }
  auto latest = LatestHourlyRatesStart(rates.value);
  if (!latest) return fail("the rate tables hold no hourly rate");
  const auto day = latest->civil();
  return fmt::format("{:04}-{:02}-{:02}", day.year, day.month, day.day);
}

Result<SlipFileResponse> App::SelectSlipFile(const std::string& format, const VoucherType& voucherType,
                                             const std::optional<BillId>& billId) {
  log_.Debug("enter", kv("func", "App.SelectSlipFile"), kv("format", format), kv("voucherType", voucherType),
             kv("billId", billId));
  auto rates = getRates(voucherType);
  if (!rates) {
    log_.Error("Failed to load rates from disk", kv("error", rates.error()));
    return fail("failed to load rates from disk");
  }
  auto shell = context();
  Result<std::string> chosen = shell ? shell->OpenFileDialog(OpenFileDialogOptions{"Quorvel: Import Slips", "", ""})
                                     : fail("no window to show the file dialog in");
  if (!chosen || chosen->empty()) {
    log_.Error("Failed to retrieve filename", kv("error", chosen ? Error{"cancelled"} : chosen.error()));
    if (!chosen) return std::unexpected(chosen.error());
    return SlipFileResponse{};
  }
  // A file that plainly comes from another program is named for it instead of being counted as
  // something it is not; the interface offers to switch.
  const std::string_view looksLike = imports::recogniseExportFile(*chosen);
  if (!looksLike.empty() && looksLike != format) {
    log_.Debug("exit", kv("func", "App.SelectSlipFile"), kv("looksLike", looksLike));
    SlipFileResponse response;
    response.Filename = *chosen;
    response.LooksLike = std::string(looksLike);
    return response;
  }
  auto response = countSlips(*chosen, format, voucherType, *rates, billId);
  if (response) log_.Debug("exit", kv("func", "App.SelectSlipFile"), kv("response", *response));
  return response;
}

Result<SlipFileResponse> App::CountSlips(const std::string& filename, const std::string& format,
                                         const VoucherType& voucherType, const std::optional<BillId>& billId) {
  log_.Debug("enter", kv("func", "App.CountSlips"), kv("filename", filename), kv("format", format),
             kv("voucherType", voucherType), kv("billId", billId));
  auto rates = getRates(voucherType);
  if (!rates) {
    log_.Error("Failed to load rates from disk", kv("error", rates.error()));
    return fail("failed to load rates from disk");
  }
  auto response = countSlips(filename, format, voucherType, *rates, billId);
  return response;
}

namespace {

// The bill's slips of every list, counted with multiplicity.
SlipTally tallyOf(const Bill& bill) {
  SlipTally tally(bill.Summary.VoucherType);
  for (const List<Slip>* slips : {&bill.ServiceSlips, &bill.ExpenseSlips, &bill.SkippedSlips}) {
    for (const Slip& slip : *slips) tally.add(slip);
  }
  return tally;
}

}  // namespace

Result<std::uint32_t> App::slipsAlreadyOnBill(BillId billId, const std::string& filename, const std::string& format,
                                              const ImportRates& rates) {
  auto bills = loadBills();
  if (!bills) {
    log_.Error("Failed to get bills", kv("error", bills.error()));
    return std::unexpected(bills.error());
  }
  if (billId >= bills->size()) return fail("bill not found");
  SlipTally tally = tallyOf((*bills)[billId]);
  if (tally.empty()) return 0u;
  auto settings = CreateOrReadApplicationSettings();
  if (!settings.ok()) {
    log_.Error("Failed to load application settings", kv("error", *settings.error));
    return fail("failed to load mappings from disk");
  }
  auto slips = imports::GetSlips(filename, format, rates.service, settings.value.UserSettings.Mappings, rates.mileage);
  if (!slips) return std::unexpected(slips.error());
  std::uint32_t there = 0;
  for (const Slip& slip : *slips) there += tally.take(slip) ? 1 : 0;
  return there;
}

Result<SlipFileResponse> App::countSlips(const std::string& filename, const std::string& format,
                                         const VoucherType& voucherType, const ImportRates& rates,
                                         const std::optional<BillId>& billId) {
  SlipFileResponse response;
  response.Filename = filename;
  auto counted = imports::CountSlips(filename, format, rates.service, rates.mileage, voucherType);
  if (!counted) {
    log_.Error("Invalid File", kv("error", counted.error()));
    if (!imports::isFileProblem(counted.error())) return std::unexpected(counted.error());
    // The file stays named with its problem, so that the user sees which file was refused and why.
    const std::string& message = counted.error().message;
    const std::size_t cut = message.find('\n');
    response.Problem = message.substr(0, cut);
    response.ProblemDetail = message.substr(cut + 1);
    return response;
  }
  response.NumSlips = static_cast<int>(std::min<std::size_t>(*counted, std::numeric_limits<int>::max()));
  if (billId) {
    auto there = slipsAlreadyOnBill(*billId, filename, format, rates);
    if (!there) return std::unexpected(there.error());
    response.AlreadyOnBill = *there;
  }
  return response;
}

Result<ImportSlipsResponse> App::ImportSlips(BillId billId, const std::string& filename, const std::string& format,
                                             const VoucherType& voucherType, bool importAgain) {
  log_.Debug("enter", kv("func", "App.ImportSlips"), kv("billId", billId), kv("filename", filename),
             kv("format", format), kv("voucherType", voucherType), kv("importAgain", importAgain));
  ImportSlipsResponse response;
  const EditLog log{
      [this](const Error& e) { log_.Error("Failed to get bill", kv("error", e)); },
      [this](BillId id) { log_.Error("Failed to get bill", kv("error", Error{"bill not found"}), kv("billId", id)); },
  };
  // The bill is read, the file imported and the bill written as one step with respect to the
  // other bill operations; any failure leaves the bill as it was.
  auto done = editBill(billId, log, [&](Bill& bill) -> Result<void> {
    auto rates = getRates(voucherType);
    if (!rates) {
      log_.Error("Failed to load rates from disk", kv("error", rates.error()));
      return fail("failed to load rates from disk");
    }
    auto settings = CreateOrReadApplicationSettings();
    if (!settings.ok()) {
      log_.Error("Failed to load application settings", kv("error", *settings.error));
      return fail("failed to load mappings from disk");
    }
    // A file that is not an export of the program chosen is refused before it is read as one.
    if (imports::isSupportedFormat(format)) {
      if (auto problem = imports::checkExportFile(filename, format)) {
        log_.Error("Failed to get slips", kv("error", *problem));
        return std::unexpected(*problem);
      }
    }
    auto slips = imports::GetSlips(filename, format, rates->service, settings.value.UserSettings.Mappings,
                                   rates->mileage, voucherType);
    if (!slips) {
      log_.Error("Failed to get slips", kv("error", slips.error()));
      return std::unexpected(slips.error());
    }
    // A file without slips says why (it holds only headings, say) rather than adding nothing.
    if (slips->empty()) {
      auto counted = imports::CountSlips(filename, format, rates->service, rates->mileage, voucherType);
      if (!counted) return std::unexpected(counted.error());
    }
    // Slips the bill already holds (the same export imported twice) are left out, with
    // multiplicity: two equal entries of the file against one on the bill add one.
    if (!importAgain) {
      SlipTally tally = tallyOf(bill);
      if (!tally.empty()) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < slips->size(); ++i) {
          if (tally.take((*slips)[i])) continue;
          if (kept != i) (*slips)[kept] = std::move((*slips)[i]);
          ++kept;
        }
        response.AlreadyOnBill = static_cast<std::uint32_t>(slips->size() - kept);
        slips->erase(slips->begin() + static_cast<std::ptrdiff_t>(kept), slips->end());
      }
    }
    response.Imported = static_cast<std::uint32_t>(slips->size());
    for (const Slip& slip : *slips) {
      if (slip.Type == slip_type::Service) ++response.Services;
      if (slip.Type == slip_type::Expense) ++response.Expenses;
      if (slip.Type == slip_type::Skipped) ++response.Skipped;
    }
    log_.Debug("exit", kv("func", "App.ImportSlips"), kv("slips", *slips), kv("alreadyOnBill", response.AlreadyOnBill));
    // The slips are moved into the bill's lists, each list grown once. The list that gains the
    // most takes over the imported list itself when it holds nothing yet (as in a new bill): the
    // other slips are moved out and its own closed up in file order, so the largest share of a
    // large import is neither moved again nor held twice.
    std::map<List<Slip>*, std::size_t> added;
    for (const Slip& slip : *slips) {
      if (List<Slip>* list = slipsOfType(bill, slip.Type)) ++added[list];
    }
    List<Slip>* heir = nullptr;
    std::size_t most = 0;
    for (const auto& [list, count] : added) {
      if (count > most) {
        heir = list;
        most = count;
      }
    }
    if (heir != nullptr && !heir->empty()) heir = nullptr;
    for (const auto& [list, count] : added) {
      if (list != heir) platform::reserveWithLargePages(*list, list->size() + count);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < slips->size(); ++i) {
      Slip& slip = (*slips)[i];
      List<Slip>* list = slipsOfType(bill, slip.Type);
      if (list == nullptr) continue;
      if (list != heir) {
        list->push_back(std::move(slip));
      } else {
        if (kept != i) (*slips)[kept] = std::move(slip);
        ++kept;
      }
    }
    if (heir != nullptr) {
      slips->erase(slips->begin() + static_cast<std::ptrdiff_t>(kept), slips->end());
      *heir = std::move(*slips);
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return response;
}

Result<std::string> App::DownloadExcelTemplate(const VoucherType& voucherType) {
  log_.Debug("enter", kv("func", "App.DownloadExcelTemplate"), kv("voucherType", voucherType));
  return imports::DownloadExcelTemplate(voucherType);
}

}  // namespace quorvel
