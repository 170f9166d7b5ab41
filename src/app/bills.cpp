// Bill store operations.
#include <algorithm>


#include <cctype>

#include "app/app.hpp"
#include "bills/compensation_maximum.hpp"

namespace quorvel {

using logging::kv;

// Starts no thread and leaves the secure browser's queue, starter and controller empty; the bill
// store operations need none of them.
App::App() : log_(logging::GetLogger("App")) {}

// Locking here would deadlock editBill, CreateBill and DeleteBill, which already hold billsMutex_
// when they call it. An operation that writes the list back must hold that lock from this read
// until its save.
Result<List<Bill>> App::loadBills() {
  auto stored = CreateOrReadBillsSettings();
  // A null list counts as a failed read too, so no edit starts from it. Such a read may carry no
  // error of its own, hence the substitute text for the log.
  if (!stored.ok() || stored.value.isNull()) {
    log_.Error("Failed to load bills from disk", kv("func", "App.GetBills"),
               kv("error", stored.error.value_or(Error{"no list of bills"})));
    return fail("failed to load bills from disk");
  }
  // The explicit move is needed: a member of a local object is not moved on return by itself, and
  // the whole list would be copied.
  return std::move(stored.value);
}

Result<List<Bill>> App::loadBillsWith(BillId id) {
  auto bills = loadBills();
  if (!bills) {
    log_.Debug("Failed to get bills", kv("error", bills.error()));
    return bills;
  }
  // An id is a position in the list: with 3 bills, 0 to 2 pass and 3 is refused.
  if (id >= bills->size()) {
    log_.Debug("Bill not found", kv("id", id));
    return fail("bill not found");
  }
  return bills;
}

Result<void> App::saveBills(const List<Bill>& bills, std::string_view failureLog) {
  const SettingsType type(settings_type::Bills);
  // The list is written as it is, never copied; one never filled is stored as [].
  static const List<Bill> none = List<Bill>::makeEmpty();
  // The whole text is made before anything is written, so a list that is too large is refused with
  // the file untouched.
  std::string json = billsSettingsJson(bills.isNull() ? none : bills);
  // Too much to keep is said as it is: the user can act on it, unlike a failing disk.
  if (auto fits = checkSettingsSize(type, json.size()); !fits) {
    log_.Error(failureLog, kv("error", fits.error()));
    return fits;
  }
  if (auto written = writeSettingsBytes(type, std::move(json)); !written) {
    log_.Error(failureLog, kv("error", written.error()));
    return fail("failed to save bills to disk");
  }
  return {};
}

// The lock covers the read, the change and the write. Without it two edits could start from the
// same list, and the later save would undo the earlier one. The change must not call anything that
// takes billsMutex_, but it may take the user settings lock, which comes second in the order.
Result<void> App::editBill(BillId id, const EditLog& log, const std::function<Result<void>(Bill&)>& change) {
  std::lock_guard lock(billsMutex_);
  auto bills = loadBills();
  if (!bills) {
    if (log.readFailed) log.readFailed(bills.error());
    return std::unexpected(bills.error());
  }
  if (id >= bills->size()) {
    if (log.billNotFound) log.billNotFound(id);
    return fail("bill not found");
  }
  // The change works on the list in memory only, so a refusal leaves the stored bill as it was
  // even if some fields were already altered.
  if (auto changed = change((*bills)[id]); !changed) return changed;
  return saveBills(*bills, log.saveFailed);
}

// The lambda keeps only a view of the text, so it must outlive the EditLog; callers pass string
// literals. The empty second action means a bill that is not found is not logged.
App::EditLog App::billStoreLog(std::string_view readFailure) {
  return EditLog{[this, readFailure](const Error& e) { log_.Error(readFailure, kv("error", e)); }, {}};
}

Result<List<Bill>> App::GetBills() {
  log_.Debug("enter", kv("func", "App.GetBills"));
  auto bills = loadBills();
  if (bills) log_.Debug("exit", kv("func", "App.GetBills"), kv("count", bills->size()));
  return bills;
}

Result<Bill> App::GetBill(const GetBillRequest& request) {
  log_.Debug("enter", kv("func", "App.GetBill"), kv("request", request));
  auto bills = loadBills();
  if (!bills) {
    log_.Error("Failed to get bills", kv("error", bills.error()));
    return std::unexpected(bills.error());
  }
  if (request.BillId >= bills->size()) return fail("bill not found");
  // The list is local and about to go, so the bill is moved out of it instead of copied.
  return std::move((*bills)[request.BillId]);
}

Result<CreateBillResponse> App::CreateBill(const CreateBillRequest& request) {
  log_.Debug("enter", kv("func", "App.CreateBill"), kv("request", request));
  // Checked before the lock and the read, so an invalid request neither waits for other edits nor
  // touches the disk.
  if (std::ranges::find(voucher_type::all, request.VoucherType) == voucher_type::all.end()) {
    log_.Debug("Invalid voucher type", kv("request", request));
    return fail("invalid voucher type");
  }
  Bill bill = newBill(request.VoucherType);

  std::lock_guard lock(billsMutex_);
  auto bills = loadBills();
  if (!bills) {
    log_.Error("Failed to get bills", kv("error", bills.error()));
    return std::unexpected(bills.error());
  }
  // Taken before push_back, when the size is the position the new bill will get: with 3 bills
  // stored, the new one is bill 3.
  CreateBillResponse response{static_cast<BillId>(bills->size())};
  bills->push_back(std::move(bill));
  if (auto saved = saveBills(*bills); !saved) return std::unexpected(saved.error());
  log_.Debug("exit", kv("func", "App.CreateBill"), kv("response", response));
  return response;
}

Result<void> App::DeleteBill(const DeleteBillRequest& request) {
  log_.Debug("enter", kv("func", "App.DeleteBill"), kv("request", request));
  std::lock_guard lock(billsMutex_);
  auto bills = loadBills();
  if (!bills) {
    log_.Error("Failed to get bills", kv("error", bills.error()));
    return std::unexpected(bills.error());
  }
  if (request.BillId >= bills->size()) return fail("bill not found");
  // Later bills move down one place and their ids change with them: after bill 1 of 4 is deleted,
  // the former bills 2 and 3 are 1 and 2. Ids obtained earlier must not be reused without reading
  // the list again.
  bills->erase(bills->begin() + request.BillId);
  return saveBills(*bills);
}

Result<void> App::UpdateBill(const UpdateBillRequest& request) {
  log_.Debug("enter", kv("func", "App.UpdateBill"), kv("request", request));
  return editBill(request.BillId, billStoreLog("Failed to get bills"), [&](Bill& bill) -> Result<void> {
    // Replaces the whole record, slips and summary included; nothing is merged from the stored
    // bill.
    bill = request.Bill;
    return {};
  });
}

Result<void> App::UpdateBillAccount(const UpdateBillAccountRequest& request) {
  log_.Debug("enter", kv("func", "App.UpdateBillAccount"), kv("request", request));
  return editBill(request.BillId, billStoreLog("Failed to get bills"), [&](Bill& bill) -> Result<void> {
    bill.Account = Account{request.AccountId, request.AccountName, request.AccountHref};
    return {};
  });
}

Result<void> App::UpdateBillAppointment(const UpdateBillAppointmentRequest& request) {
  log_.Debug("enter", kv("func", "App.UpdateBillAppointment"), kv("request", request));
  return editBill(request.BillId, billStoreLog("Failed to get bills"), [&](Bill& bill) -> Result<void> {
    // Set field by field, so whatever else the appointment holds keeps its value.
    bill.Appointment.Id = request.AppointmentId;
    bill.Appointment.CaseNumber = request.CaseNumber;
    bill.Appointment.CaseTitle = request.CaseTitle;
    bill.Appointment.CourtType = request.CourtType;
    bill.Appointment.RepresentationType = request.RepresentationType;
    // The kind of representation starts as the one the appointment names; the user's own choice
    // is kept.
    if (bill.Summary.RepresentationKind.empty() && voucher_type::isCounsel(bill.Summary.VoucherType)) {
      bill.Summary.RepresentationKind = kindOfRepresentationType(request.RepresentationType);
    }
    return {};
  });
}

Result<void> App::UpdateBillVoucher(const UpdateBillVoucherRequest& request) {
  log_.Debug("enter", kv("func", "App.UpdateBillVoucher"), kv("request", request));
  return editBill(request.BillId, billStoreLog("Failed to get bills"), [&](Bill& bill) -> Result<void> {
    // Kept apart from bill.Voucher.Id for now, because the test below compares it with the stored
    // id; assigning it first would make the two equal and an outdated number would stay.
    const std::string id = extractDocumentId(request.DocumentLink);
    // The number of another document no longer names the voucher.
    if (!request.DocumentNumber.empty()) {
      bill.Voucher.DocumentNumber = request.DocumentNumber;
    } else if (id != bill.Voucher.Id) {
      // Reached only when the request brings no number. If the stored id is 12, a link with
      // DocumentID=12 keeps the number and one with DocumentID=13 clears it.
      bill.Voucher.DocumentNumber.clear();
    }
    bill.Voucher.Id = id;
    bill.Voucher.DocumentLink = request.DocumentLink;
    return {};
  });
}

Result<void> App::CompleteBill(const CompleteBillRequest& request) {
  log_.Debug("enter", kv("func", "App.CompleteBill"), kv("request", request));
  return editBill(request.BillId, billStoreLog("Failed to complete bill"), [&](Bill& bill) -> Result<void> {
    bill.Summary.Status = std::string(bill_status::Uploaded);
    return {};
  });
}

Result<void> App::SetRepresentationKind(const SetRepresentationKindRequest& request) {
  log_.Debug("enter", kv("func", "App.SetRepresentationKind"), kv("request", request));
  // An empty kind is accepted and clears the choice; the next UpdateBillAppointment may then fill
  // it in from the appointment.
  if (!request.Kind.empty() &&
      std::ranges::find(representation_kind::all, request.Kind) == representation_kind::all.end()) {
    return fail("invalid representation kind");
  }
  return editBill(request.BillId, billStoreLog("Failed to get bills"), [&](Bill& bill) -> Result<void> {
    // Tested inside the edit because the voucher type is known only once the bill has been read.
    if (!voucher_type::isCounsel(bill.Summary.VoucherType)) {
      return fail("a kind of representation is chosen on CJA-20 and CJA-30 bills only");
    }
    bill.Summary.RepresentationKind = request.Kind;
    return {};
  });
}

Result<void> App::SetPriorAuthorisation(const SetPriorAuthorisationRequest& request) {
  log_.Debug("enter", kv("func", "App.SetPriorAuthorisation"), kv("request", request));
  return editBill(request.BillId, billStoreLog("Failed to get bills"), [&](Bill& bill) -> Result<void> {
    const VoucherType& type = bill.Summary.VoucherType;
    if (type != voucher_type::CJA21 && type != voucher_type::CJA31) {
      return fail("prior authorisation is chosen on CJA-21 and CJA-31 bills only");
    }
    // Stored as text: "yes" or empty, never "no".
    bill.Summary.PriorAuthorisation = request.PriorAuthorisation ? "yes" : "";
    return {};
  });
}

std::string App::extractDocumentId(const std::string& documentLink) const {
  log_.Debug("enter", kv("func", "App.extractDocumentId"), kv("documentLink", documentLink));
  // The last "DocumentID=" (in any letter case) that a value follows; the value runs to the next
  // "&" or the end and is taken as written.
  static constexpr std::string_view key = "documentid=";
  const std::string_view line = documentLink;
  std::string id;
  // Searches from the end so that the last match wins. The test comes before the decrement, so the
  // unsigned position stops at 0 without wrapping and an empty link skips the loop.
  for (std::size_t at = line.size(); at-- > 0;) {
    // Too close to the end to hold the key; this also keeps line[at + i] within the text.
    if (line.size() - at < key.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i) {
      // The cast matters: std::tolower is undefined for negative values, which a plain char above
      // 127 can have.
      same = std::tolower(static_cast<unsigned char>(line[at + i])) == key[i];
    }
    if (!same) continue;
    const std::string_view rest = line.substr(at + key.size());
    id = std::string(rest.substr(0, rest.find('&')));
    // An empty value sends the search on to an earlier key: "?DocumentID=7&documentid=" gives "7".
    // If no key has a value, the result is empty.
    if (!id.empty()) break;
  }
  log_.Debug("exit", kv("func", "App.extractDocumentId"), kv("documentId", id));
  return id;
}

}  // namespace quorvel
