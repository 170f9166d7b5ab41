// Slip editing: delete many or all slips of a bill, delete one, move one between the service and
// expense lists, edit one, round some to what eVoucher takes, and remember what an upload did with
// them. A slip is addressed by its position in the list of its slip type, so
// removing or moving a slip moves every later slip of that list one place down.
#include <algorithm>
#include <set>

#include "app/app.hpp"
#include "bills/cja_codes.hpp"
#include "bills/entry_rules.hpp"
#include "common/date_parser.hpp"
#include "common/text.hpp"
#include "imports/import.hpp"

namespace quorvel {

using logging::kv;

namespace {

// The slips of a list whose positions are not in `ids`, in their old order.
List<Slip> without(const List<Slip>& slips, const List<SlipId>& ids) {
  const std::set<SlipId> drop(ids.begin(), ids.end());
  List<Slip> kept = List<Slip>::makeEmpty();
  for (std::size_t i = 0; i < slips.size(); ++i) {
    if (!drop.contains(static_cast<SlipId>(i))) kept.push_back(slips[i]);
  }
  return kept;
}

}  // namespace

Result<List<Slip>*> App::selectSlip(Bill& bill, const SlipType& slipType, SlipId id) {
  List<Slip>* slips = slipsOfType(bill, slipType);
  if (slips == nullptr) {
    log_.Error("unsupported slip type", kv("slipType", slipType));
    return fail("unsupported slip type");
  }
  if (id >= slips->size()) {
    log_.Error("slip not found", kv("id", id));
    return fail("slip not found");
  }
  return slips;
}

List<Slip>* App::slipsOfType(Bill& bill, const SlipType& slipType) {
  if (slipType == slip_type::Service) return &bill.ServiceSlips;
  if (slipType == slip_type::Expense) return &bill.ExpenseSlips;
  if (slipType == slip_type::Skipped) return &bill.SkippedSlips;
  return nullptr;
}

Result<void> App::DeleteAllSlips(const DeleteAllSlipsRequest& request) {
  log_.Debug("enter", kv("func", "App.DeleteAllSlips"), kv("request", request));
  const EditLog editLog{
      [&](const Error& e) { log_.Error("Failed to get bills", kv("error", e)); },
      [&](BillId id) { log_.Error("Bill not found", kv("id", id)); },
      "failed to save bills to disk",
  };
  auto done = editBill(request.BillId, editLog, [&](Bill& bill) -> Result<void> {
    if (request.ServiceSlipIds.isNull() && request.ExpenseSlipIds.isNull()) {
      bill.ServiceSlips = List<Slip>::makeEmpty();
      bill.ExpenseSlips = List<Slip>::makeEmpty();
      bill.SkippedSlips = List<Slip>::makeEmpty();
      return {};
    }
    bill.ServiceSlips = without(bill.ServiceSlips, request.ServiceSlipIds);
    bill.ExpenseSlips = without(bill.ExpenseSlips, request.ExpenseSlipIds);
    return {};
  });
  if (done) log_.Debug("exit", kv("func", "App.DeleteAllSlips"), kv("request", request));
  return done;
}

Result<void> App::DeleteSlip(const DeleteSlipRequest& request) {
  log_.Debug("enter", kv("func", "App.DeleteSlip"), kv("request", request));
  auto done = editBill(request.BillId, EditLog{{}, {}, "failed to save bills to disk"}, [&](Bill& bill) -> Result<void> {
    auto selected = selectSlip(bill, request.SlipType, request.SlipId);
    if (!selected) return std::unexpected(selected.error());
    List<Slip>* slips = *selected;
    slips->erase(slips->begin() + request.SlipId);
    return {};
  });
  if (done) log_.Debug("exit", kv("func", "App.DeleteSlip"), kv("request", request));
  return done;
}

CJACode App::codeAfterMove(const Slip& slip) {
  // A code the new list offers stays: a skipped slip's expense code is one.
  if (!slip.CJACode.empty() && quorvel::GetCJACodes(slip.Type).contains(slip.CJACode)) return slip.CJACode;
  // Otherwise the code remembered for the category in the new list, as an import gives it.
  if (slip.Category.empty()) return {};
  Slip mapped;
  mapped.Type = slip.Type;
  mapped.Category = slip.Category;
  {
    std::lock_guard lock(userMutex_);
    auto user = CreateOrReadUserSettings();
    if (!user.ok()) {
      log_.Error("Failed to load user settings", kv("func", "App.MoveSlip"), kv("error", *user.error));
      return {};
    }
    imports::autoMap(mapped, user.value.Mappings);
  }
  // A remembered code the list does not offer (a table edited by hand) is no code.
  if (!mapped.CJACode.empty() && quorvel::GetCJACodes(slip.Type).contains(mapped.CJACode)) return mapped.CJACode;
  return {};
}

Result<void> App::MoveSlip(const MoveSlipRequest& request) {
  log_.Debug("enter", kv("func", "App.MoveSlip"), kv("request", request));
  const EditLog editLog{
      [&](const Error& e) { log_.Error("Failed to get bills", kv("error", e)); },
      [&](BillId id) { log_.Error("bill not found", kv("id", id)); },
      "failed to save bills to disk",
  };
  auto done = editBill(request.BillId, editLog, [&](Bill& bill) -> Result<void> {
    auto selected = selectSlip(bill, request.SlipType, request.SlipId);
    if (!selected) return std::unexpected(selected.error());
    List<Slip>* from = *selected;
    // An expense slip becomes a service slip; a service or skipped slip becomes an expense slip.
    const bool toService = request.SlipType == slip_type::Expense;
    List<Slip>& to = toService ? bill.ServiceSlips : bill.ExpenseSlips;
    Slip slip = std::move((*from)[request.SlipId]);
    from->erase(from->begin() + request.SlipId);
    slip.Type = std::string(toService ? slip_type::Service : slip_type::Expense);
    slip.CJACode = codeAfterMove(slip);
    to.push_back(std::move(slip));
    return {};
  });
  if (done) log_.Debug("exit", kv("func", "App.MoveSlip"), kv("request", request));
  return done;
}

Result<void> App::UpdateSlip(const UpdateSlipRequest& request) {
  log_.Debug("enter", kv("func", "App.UpdateSlip"), kv("request", request));
  const EditLog editLog{
      [&](const Error& e) { log_.Error("Failed to get bills", kv("request", request), kv("error", e)); },
      {},
      "failed to save bills to disk",
  };
  auto done = editBill(request.BillId, editLog, [&](Bill& bill) -> Result<void> {
    auto selected = selectSlip(bill, request.SlipType, request.SlipId);
    if (!selected) return std::unexpected(selected.error());
    List<Slip>* slips = *selected;
    Slip& slip = (*slips)[request.SlipId];
    // A date that cannot be read keeps the slip's date; the other fields are stored regardless.
    if (auto date = parseFreeFormDate(request.Date)) slip.Date = *date;
    slip.Units = request.Units;
    slip.Rate = request.Rate;
    slip.Description = request.Description;
    updateRates(bill.Summary.VoucherType, request.SlipType, *slips);
    return {};
  });
  if (done) log_.Debug("exit", kv("func", "App.UpdateSlip"), kv("request", request));
  return done;
}

Result<void> App::RoundSlipsForEntry(const RoundSlipsForEntryRequest& request) {
  log_.Debug("enter", kv("func", "App.RoundSlipsForEntry"), kv("request", request));
  const EditLog editLog{
      [&](const Error& e) { log_.Error("Failed to get bills", kv("request", request), kv("error", e)); },
      [&](BillId id) { log_.Error("bill not found", kv("id", id)); },
      "failed to save bills to disk",
  };
  auto done = editBill(request.BillId, editLog, [&](Bill& bill) -> Result<void> {
    // Only the service and expense lists are entered.
    const bool service = request.SlipType == slip_type::Service;
    if (!service && request.SlipType != slip_type::Expense) {
      log_.Error("unsupported slip type", kv("slipType", request.SlipType));
      return fail("unsupported slip type");
    }
    List<Slip>& slips = service ? bill.ServiceSlips : bill.ExpenseSlips;
    for (SlipId id : request.SlipIds) {
      if (id >= slips.size()) {
        log_.Error("slip not found", kv("id", id));
        return fail("slip not found");
      }
    }
    for (SlipId id : request.SlipIds) roundForEntry(bill.Summary.VoucherType, slips[id], service);
    updateRates(bill.Summary.VoucherType, request.SlipType, slips);
    return {};
  });
  if (done) log_.Debug("exit", kv("func", "App.RoundSlipsForEntry"));
  return done;
}

namespace {

// The most of a site's reason a slip keeps, cut at a character boundary.
constexpr std::size_t kMaxRefusalBytes = 500;

std::string boundedRefusal(const std::string& text) {
  if (text.empty()) return "eVoucher refused the line without giving a reason";
  if (text.size() <= kMaxRefusalBytes) return text;
  return std::string(cutAtCharacter(text, kMaxRefusalBytes)) + "\u2026";
}

}  // namespace

Result<void> App::RecordUploadOutcome(const RecordUploadOutcomeRequest& request) {
  log_.Debug("enter", kv("func", "App.RecordUploadOutcome"), kv("request", request));
  const EditLog editLog{
      [&](const Error& e) { log_.Error("Failed to get bills", kv("error", e)); },
      [&](BillId id) { log_.Error("bill not found", kv("id", id)); },
      "failed to save bills to disk",
  };
  auto done = editBill(request.BillId, editLog, [&](Bill& bill) -> Result<void> {
    auto apply = [&](const List<SlipOutcome>& outcomes, List<Slip>& slips) -> Result<void> {
      for (const SlipOutcome& outcome : outcomes) {
        if (outcome.Index >= slips.size()) {
          log_.Error("slip not found", kv("index", outcome.Index));
          return fail("slip not found");
        }
      }
      for (const SlipOutcome& outcome : outcomes) {
        slips[outcome.Index].Refusal = outcome.Entered ? std::string() : boundedRefusal(outcome.Refusal);
      }
      return {};
    };
    if (auto applied = apply(request.ServiceSlips, bill.ServiceSlips); !applied) return applied;
    return apply(request.ExpenseSlips, bill.ExpenseSlips);
  });
  if (done) log_.Debug("exit", kv("func", "App.RecordUploadOutcome"));
  return done;
}

}  // namespace quorvel
