// CJA code assignment, the pricing of slips from the rate tables, the remembered code of each
// source category (mappings) and the audit of a bill.
#include <algorithm>
#include <set>

#include "app/app.hpp"
#include "bills/audit.hpp"
#include "bills/cja_codes.hpp"
#include "bills/compensation_maximum.hpp"
#include "common/rates.hpp"

namespace quorvel {

using logging::kv;

List<CJACodeResult> App::GetCJACodes(const SlipType& slipType) {
  log_.Debug("enter", kv("func", "App.GetCJACodes"), kv("slipType", slipType));
  List<CJACodeResult> results;  // stays null for a slip type without a catalogue
  for (auto& [code, text] : quorvel::GetCJACodes(slipType)) results.push_back(CJACodeResult{code, text});
  // The interface picks a code by its position in this order, so it must sort the same way:
  // by display text, comparing bytes.
  std::ranges::stable_sort(results, {}, &CJACodeResult::DisplayText);
  log_.Debug("exit", kv("func", "App.GetCJACodes"), kv("results", results));
  return results;
}

Result<void> App::SetCJACodes(const SetCJACodesRequest& request) {
  log_.Debug("enter", kv("func", "App.SetCJACodes"), kv("request", request));
  const EditLog editLog{
      [&](const Error& e) { log_.Error("failed to get bills", kv("error", e)); },
      [&](BillId id) { log_.Error("bill not found", kv("id", id)); },
      "failed to save bills to disk",
  };
  auto done = editBill(request.BillId, editLog, [&](Bill& bill) -> Result<void> {
    const List<CJACodeResult> codes = GetCJACodes(request.SlipType);
    if (request.CJACodeIndex >= codes.size()) {
      log_.Error("code index not found", kv("index", request.CJACodeIndex));
      return fail("code index not found");
    }
    // A slip type with a catalogue is one of the three lists.
    List<Slip>& slips = *slipsOfType(bill, request.SlipType);
    const CJACode& code = codes[request.CJACodeIndex].Code;

    const std::set<SlipId> selected(request.SlipIds.begin(), request.SlipIds.end());
    Mappings learned;
    for (std::size_t i = 0; i < slips.size(); ++i) {
      if (!selected.contains(static_cast<SlipId>(i))) continue;
      slips[i].CJACode = code;
      if (!slips[i].Category.empty()) learned[slips[i].Category] = code;
    }

    if (request.AutomaticallyMap) {
      storeMappings(request.SlipType, learned);
      // Every slip of a category just mapped takes its code, selected or not.
      for (Slip& slip : slips) {
        if (auto found = learned.find(slip.Category); found != learned.end()) slip.CJACode = found->second;
      }
    }
    // Priced after the automatic coding too, so a slip that got the mileage code that way is
    // priced like the one the user picked.
    updateRates(bill.Summary.VoucherType, request.SlipType, slips);
    return {};
  });
  if (done) log_.Debug("exit", kv("func", "App.SetCJACodes"), kv("request", request));
  return done;
}

void App::updateRates(const VoucherType& voucherType, const SlipType& slipType, List<Slip>& slips) {
  log_.Debug("enter", kv("func", "App.updateRates"), kv("voucherType", voucherType), kv("slipType", slipType),
             kv("slips", slips));
  auto rates = CreateOrReadRatesSettings();
  if (!rates.ok()) {
    log_.Error("failed to read Rate Settings", kv("error", *rates.error));
    return;
  }
  const RatePeriods servicePeriods = GetServiceRates(rates.value, voucherType);
  const RatePeriods mileagePeriods = GetMileageRates(rates.value);
  const bool service = slipType == slip_type::Service;
  const bool expense = slipType == slip_type::Expense || slipType == slip_type::Skipped;
  for (Slip& slip : slips) {
    if (service) {
      if (auto rate = FindRate(servicePeriods, slip.Date)) slip.Rate = *rate;
    } else if (expense && slip.CJACode == cja_code::ExpensesTravelMiles) {
      if (auto rate = FindRate(mileagePeriods, slip.Date)) slip.Rate = *rate;
    }
  }
  log_.Debug("exit", kv("func", "App.updateRates"), kv("slips", slips));
}

void App::storeMappings(const SlipType& slipType, const Mappings& updates) {
  log_.Debug("enter", kv("func", "App.UpdateMappings"), kv("slipType", slipType), kv("updates", updates));
  std::lock_guard lock(userMutex_);
  auto settings = readSettings<UserSettings>(std::string(settings_type::User));
  if (!settings) {
    log_.Error("Failed to load user settings", kv("error", settings.error()));
    return;
  }
  Mappings table = settings->Mappings[slipType].value_or(Mappings{});
  for (const auto& [category, code] : updates) table[category] = code;
  settings->Mappings[slipType] = std::move(table);
  if (auto written = writeSettings(std::string(settings_type::User), *settings); !written) {
    log_.Error("Failed to save user settings", kv("error", written.error()));
  }
  log_.Debug("exit", kv("func", "App.UpdateMappings"));
}

void App::UpdateMappings(const SlipType& slipType, const Mappings& updates) { storeMappings(slipType, updates); }

DeleteMappingResponse App::DeleteMapping(const SlipType& slipType, const SourceCategory& sourceCategory) {
  log_.Debug("enter", kv("func", "App.DeleteMapping"), kv("slipType", slipType),
             kv("sourceCategory", sourceCategory));
  std::lock_guard lock(userMutex_);
  auto settings = readSettings<UserSettings>(std::string(settings_type::User));
  if (!settings) {
    log_.Error("Failed to load user settings", kv("error", settings.error()));
    return DeleteMappingResponse{};
  }
  // A slip type without a table stays present, with no table (null).
  std::optional<Mappings>& table = settings->Mappings[slipType];
  if (table) table->erase(sourceCategory);
  if (auto written = writeSettings(std::string(settings_type::User), *settings); !written) {
    log_.Error("Failed to save user settings", kv("error", written.error()));
  }
  DeleteMappingResponse response{std::move(settings->Mappings)};
  log_.Debug("exit", kv("func", "App.DeleteMapping"), kv("response", response));
  return response;
}

Result<AuditBillResponse> App::AuditBill(const AuditBillRequest& request) {
  log_.Debug("enter", kv("func", "App.AuditBill"), kv("request", request));
  auto bills = loadBillsWith(request.BillId);
  if (!bills) return std::unexpected(bills.error());
  SlipAudit audit = AuditSlips((*bills)[request.BillId]);
  // The case compensation maximum concerns the bill as a whole; it stops nothing.
  auto maximums = CreateOrReadCaseMaximumSettings();
  if (!maximums.ok()) {
    log_.Error("Failed to read the case compensation maximums", kv("error", *maximums.error));
  } else {
    for (AuditResult& finding : compensationFindings(*bills, request.BillId, maximums.value)) {
      audit.BillResults.push_back(std::move(finding));
    }
  }
  AuditBillResponse response{std::move(audit.ServiceResults), std::move(audit.ExpenseResults),
                             std::move(audit.SkippedResults), std::move(audit.BillResults)};
  log_.Debug("exit", kv("func", "App.AuditBill"), kv("response", response));
  return response;
}

}  // namespace quorvel
