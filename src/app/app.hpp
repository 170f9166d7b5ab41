// The application object: every operation the interface can call. Operations read the settings
// file they need afresh, change the record in memory and write the whole file back; a
// read-change-write of the bills file or of the user settings file runs as one step with respect
// to the others (one lock per file, always taken bills before user).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/requests.hpp"
#include "app/shell_context.hpp"
#include "common/error.hpp"
#include "common/logging.hpp"
#include "common/records.hpp"
#include "common/settings.hpp"

namespace quorvel {

class App {
 public:
  App();

  // The shell's start-up hook: from now on events reach the interface and the shell's dialogs and
  // quit request can be used. Not callable from the interface.
  void startup(std::shared_ptr<ShellContext> context);
  // The shell's shutdown hook, run once the window has closed. Not callable from the interface.
  void shutdown();

  // Bills
  Result<List<Bill>> GetBills();
  Result<Bill> GetBill(const GetBillRequest& request);
  Result<CreateBillResponse> CreateBill(const CreateBillRequest& request);
  Result<void> DeleteBill(const DeleteBillRequest& request);
  Result<void> UpdateBill(const UpdateBillRequest& request);
  Result<void> UpdateBillAccount(const UpdateBillAccountRequest& request);
  Result<void> UpdateBillAppointment(const UpdateBillAppointmentRequest& request);
  Result<void> UpdateBillVoucher(const UpdateBillVoucherRequest& request);
  Result<void> CompleteBill(const CompleteBillRequest& request);

  // Slips of one bill
  Result<void> DeleteAllSlips(const DeleteAllSlipsRequest& request);
  Result<void> DeleteSlip(const DeleteSlipRequest& request);
  Result<void> MoveSlip(const MoveSlipRequest& request);
  Result<void> UpdateSlip(const UpdateSlipRequest& request);

  // CJA codes, mappings and the audit
  List<CJACodeResult> GetCJACodes(const SlipType& slipType);
  Result<void> SetCJACodes(const SetCJACodesRequest& request);
  void UpdateMappings(const SlipType& slipType, const Mappings& updates);
  DeleteMappingResponse DeleteMapping(const SlipType& slipType, const SourceCategory& sourceCategory);
  Result<AuditBillResponse> AuditBill(const AuditBillRequest& request);

  // The document identifier of a voucher link: the last "DocumentID=" value, or empty text.
  std::string extractDocumentId(const std::string& documentLink) const;

  // Prices a slip list from the rate tables: service slips from the hourly table of the voucher
  // type, mileage-coded expense and skipped slips from the mileage table. Not callable from the
  // interface. A rate table that cannot be read leaves every rate as it was.
  void updateRates(const VoucherType& voucherType, const SlipType& slipType, List<Slip>& slips);

 private:
  // The shell context stored by `startup`, or null before it.
  std::shared_ptr<ShellContext> context() const;
  // Sends a named event to the interface (payload: JSON text, or none); events emitted before
  // `startup` are held and sent, in order, once it has run.
  void emitEvent(std::string_view name, std::optional<std::string> payloadJson = std::nullopt);

  // Reads the bills, without taking the lock.
  Result<List<Bill>> loadBills();
  // Writes the whole list; logs `failureLog` and answers "failed to save bills to disk" on failure.
  Result<void> saveBills(const List<Bill>& bills, std::string_view failureLog = "Failed to save bills to disk");
  // What an edit of one bill logs when the bills cannot be read, the bill is not there (an empty
  // action logs nothing), or the write fails.
  struct EditLog {
    std::function<void(const Error&)> readFailed;
    std::function<void(BillId)> billNotFound;
    std::string_view saveFailed = "Failed to save bills to disk";
  };
  // The common frame of an operation that changes one bill: lock, read, check the position,
  // change, write. The change may refuse with an error, and then nothing is written.
  Result<void> editBill(BillId id, const EditLog& log, const std::function<Result<void>(Bill&)>& change);
  // What the bill store's own operations log.
  EditLog billStoreLog(std::string_view readFailure);
  // The slip list of the request's type and the position in it, or "unsupported slip type" /
  // "slip not found" (both logged).
  Result<List<Slip>*> selectSlip(Bill& bill, const SlipType& slipType, SlipId id);
  // The slip list of a slip type ("Service", "Expense", "Skipped"), or null for any other text.
  static List<Slip>* slipsOfType(Bill& bill, const SlipType& slipType);
  // Merges `updates` into the stored table of the slip type. Takes only the user settings lock, so
  // it may run while the bills lock is held.
  void storeMappings(const SlipType& slipType, const Mappings& updates);

  const logging::Logger& log_;
  mutable std::mutex contextMutex_;
  std::shared_ptr<ShellContext> ctx_;
  std::vector<std::pair<std::string, std::optional<std::string>>> heldEvents_;  // until startup
  std::mutex billsMutex_;
  std::mutex userMutex_;
};

}  // namespace quorvel
