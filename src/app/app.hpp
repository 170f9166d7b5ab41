// The application object: every operation the interface can call. Operations read the settings
// file they need afresh, change the record in memory and write the whole file back; a
// read-change-write of the bills file or of the user settings file runs as one step with respect
// to the others (one lock per file, always taken bills before user).
#pragma once

#include <mutex>
#include <string>

#include "app/requests.hpp"
#include "common/error.hpp"
#include "common/logging.hpp"
#include "common/records.hpp"
#include "common/settings.hpp"

namespace quorvel {

class App {
 public:
  App();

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

  // The document identifier of a voucher link: the last "DocumentID=" value, or empty text.
  std::string extractDocumentId(const std::string& documentLink) const;

 private:
  // Reads the bills, without taking the lock.
  Result<List<Bill>> loadBills();
  // Writes the whole list; logs and answers "failed to save bills to disk" on failure.
  Result<void> saveBills(const List<Bill>& bills);
  // The common frame of an operation that changes one bill: lock, read, check the position,
  // change, write. `readFailureLog` is what a failed read logs.
  template <typename Change>
  Result<void> changeBill(BillId id, std::string_view readFailureLog, Change&& change);

  const logging::Logger& log_;
  std::mutex billsMutex_;
  std::mutex userMutex_;
};

}  // namespace quorvel
