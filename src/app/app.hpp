// The application object: every operation the interface can call. Operations read the settings
// file they need afresh, change the record in memory and write the whole file back; a
// read-change-write of the bills file or of the user settings file runs as one step with respect
// to the others (one lock per file, always taken bills before user).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/requests.hpp"
#include "app/shell_context.hpp"
#include "bills/form_totals.hpp"
#include "common/error.hpp"
#include "common/logging.hpp"
#include "common/records.hpp"
#include "common/settings.hpp"
#include "securebrowser/controller.hpp"
#include "updates/over_the_air_update.hpp"

namespace quorvel {

// Starts the secure browser and links it; `stopping` turns true when the application shuts down,
// and a start still waiting for the program then gives up.
struct SecureBrowserStarter {
  std::function<Result<std::shared_ptr<securebrowser::SecureBrowser>>(const std::atomic<bool>& stopping)> start;
};

class App {
 public:
  App();
  // An application object with its own update checker (tests give one that finds a stand-in
  // updater).
  explicit App(OverTheAirUpdate ota);
  // An application object with a secure-browser controller reporting on `events` (either may be
  // null: the secure-browser operations then fail with "secure Browser is not initialized").
  // Starts the event pump that forwards the controller's events to the interface.
  App(OverTheAirUpdate ota, std::shared_ptr<securebrowser::EventQueue> events,
      std::unique_ptr<securebrowser::SecureBrowser> sb);
  // An application object that starts its secure browser with `starter` (events on `events`): at
  // once in the background, and again on the next secure-browser operation whenever the last
  // start failed or the secure browser has gone (its window closed, the program ended, the link
  // broke). An operation that comes while a start is under way waits for it.
  App(OverTheAirUpdate ota, std::shared_ptr<securebrowser::EventQueue> events, SecureBrowserStarter starter);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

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
  Result<void> SetRepresentationKind(const SetRepresentationKindRequest& request);
  Result<void> SetPriorAuthorisation(const SetPriorAuthorisationRequest& request);
  // The bill's totals by the categories of its voucher form (form_totals.hpp).
  Result<FormTotals> GetBillSummary(const GetBillSummaryRequest& request);
  // Saves the bill's itemized statement (exports/statement.hpp) in the Downloads folder, never over
  // another file, and answers the full path it saved to. A failure is told as a plain sentence, then
  // the reason for support on the next line.
  Result<std::string> ExportBillStatement(const ExportBillStatementRequest& request);

  // Slips of one bill
  Result<void> DeleteAllSlips(const DeleteAllSlipsRequest& request);
  Result<void> DeleteSlip(const DeleteSlipRequest& request);
  Result<void> MoveSlip(const MoveSlipRequest& request);
  Result<void> UpdateSlip(const UpdateSlipRequest& request);
  // Rounds the slips to what eVoucher takes (entry_rules.hpp) and prices them again.
  Result<void> RoundSlipsForEntry(const RoundSlipsForEntryRequest& request);
  // Remembers what the last upload into the bill's voucher did with its slips: a refused slip
  // keeps the site's reason until a later upload enters it.
  Result<void> RecordUploadOutcome(const RecordUploadOutcomeRequest& request);

  // CJA codes, mappings and the audit
  List<CJACodeResult> GetCJACodes(const SlipType& slipType);
  Result<void> SetCJACodes(const SetCJACodesRequest& request);
  void UpdateMappings(const SlipType& slipType, const Mappings& updates);
  DeleteMappingResponse DeleteMapping(const SlipType& slipType, const SourceCategory& sourceCategory);
  Result<AuditBillResponse> AuditBill(const AuditBillRequest& request);

  // Imports. Given a bill, the count also says how many of the file's slips the bill already
  // holds (slip_identity.hpp); an import adds only the others unless told to import them again.
  Result<SlipFileResponse> SelectSlipFile(const std::string& format, const VoucherType& voucherType,
                                          const std::optional<BillId>& billId = std::nullopt);
  // Counts the slips of a file already chosen, read as `format` (after the user switched the
  // program a picked file is read as).
  Result<SlipFileResponse> CountSlips(const std::string& filename, const std::string& format,
                                      const VoucherType& voucherType,
                                      const std::optional<BillId>& billId = std::nullopt);
  Result<ImportSlipsResponse> ImportSlips(BillId billId, const std::string& filename, const std::string& format,
                                          const VoucherType& voucherType, bool importAgain = false);
  // Answers the full path the template was saved under.
  Result<std::string> DownloadExcelTemplate(const VoucherType& voucherType);

  // The rate lists an import prices slips with: the hourly table of the voucher type and the
  // mileage table. Not callable from the interface.
  struct ImportRates {
    RatePeriods service;
    RatePeriods mileage;
  };
  Result<ImportRates> getRates(const VoucherType& voucherType);
  // Given a bill, the count also says how many of the file's slips the bill already holds.
  // A file that cannot be imported answers its problem (SlipFileResponse::Problem), not an error.
  Result<SlipFileResponse> countSlips(const std::string& filename, const std::string& format,
                                      const VoucherType& voucherType, const ImportRates& rates,
                                      const std::optional<BillId>& billId);
  // How many of the file's slips the bill already holds; 0 for a bill without slips.
  Result<std::uint32_t> slipsAlreadyOnBill(BillId billId, const std::string& filename, const std::string& format,
                                           const ImportRates& rates);

  // The secure browser
  bool SecureBrowserIsLoggedIn();
  Result<void> SecureBrowserLogin(const CourtType& courtType);
  Result<void> SecureBrowserGoHome(const CourtType& courtType);
  Result<void> SecureBrowserSelectProfile(const std::string& href);
  Result<void> SecureBrowserSelectAppointment(const CourtType& courtType, const std::string& appointmentId);
  Result<void> SecureBrowserSelectVoucher(const CourtType& courtType, const VoucherType& voucherType,
                                          const std::string& appointmentId, const std::string& documentLink);
  Result<void> SecureBrowserShow();
  Result<void> SecureBrowserHide();
  void SecureBrowserReset();
  Result<void> OpenVoucher(const OpenVoucherRequest& request);
  // Enters the bill into the voucher page the secure browser shows, line by line, then sets the
  // claim period and saves the draft; the outcome of each step is reported as an event. One
  // upload at a time: a second one is refused while the first runs.
  Result<void> AddSlips(const Bill& bill);

  // Application settings
  Result<ApplicationSettings> GetApplicationSettings();
  void SetAppellateCourt(const Court& court);
  void SetDistrictCourt(const Court& court);
  void SetEnableDiagnostics(bool enable);
  // Remembers that the user has read the data-security notice, so the start shows it no more.
  // Failures are only logged.
  void AcknowledgeDataNotice();
  // The first day of the latest period of the hourly rate tables in use, as "YYYY-MM-DD" (the
  // settings page shows the rates as of that day).
  Result<std::string> GetRatesAsOf();

  // The document identifier of a voucher link: the last "DocumentID=" value, or empty text.
  std::string extractDocumentId(const std::string& documentLink) const;

  // Updates: the program's own version; the latest version of this platform when it is greater
  // than `version`, else empty text; installing a version (starts the updater, then quits).
  std::string GetCurrentVersion();
  Result<std::string> GetLatestVersionAbove(const std::string& version);
  void InstallVersion(const std::string& version);

  // Prices a slip list from the rate tables: service slips from the hourly table of the voucher
  // type, mileage-coded expense and skipped slips from the mileage table. Not callable from the
  // interface. A rate table that cannot be read leaves every rate as it was.
  void updateRates(const VoucherType& voucherType, const SlipType& slipType, List<Slip>& slips);

 private:
  // The controller, started (again) when needed; the start's error, or "secure Browser is not
  // initialized" (logged) without a way to start one.
  Result<std::shared_ptr<securebrowser::SecureBrowser>> controller(std::string_view func);
  // The controller as it is, without starting one.
  std::shared_ptr<securebrowser::SecureBrowser> currentController() const;
  // Opens the address in the secure browser (and shows it), or answers why it may not be opened:
  // only the eVoucher and sign-in hosts and the controller's courts are.
  Result<void> openPage(securebrowser::SecureBrowser& sb, std::string_view func, const std::string& address, bool show);
  // Starts a controller in place of the current one; called with sbStartMutex_ held.
  Result<std::shared_ptr<securebrowser::SecureBrowser>> startController();
  // Forwards the controller's events to the interface until the queue closes.
  void EventPump();
  // Stores a court in the user settings and re-points the secure browser at it.
  void setCourt(bool appellate, const Court& court);

  // The shell context stored by `startup`, or null before it.
  std::shared_ptr<ShellContext> context() const;
  // Sends a named event to the interface (payload: JSON text, or none). Events sent before
  // `startup` are held and delivered, in order, once the shell is there.
  void emitEvent(std::string_view name, std::optional<std::string> payloadJson = std::nullopt);

  // Reads the bills, without taking the lock.
  Result<List<Bill>> loadBills();
  // Reads the bills as loadBills does, answering "bill not found" when bill `id` is not among them.
  Result<List<Bill>> loadBillsWith(BillId id);
  // Writes the whole list; logs `failureLog` and answers "failed to save bills to disk" on failure,
  // or the size error of checkSettingsSize when the list grew past what the file may hold.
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
  // The code a slip just moved to the list of its (new) type carries there: its own when that list
  // offers it, else the one remembered for its category in that list, else none. Takes only the
  // user settings lock.
  CJACode codeAfterMove(const Slip& slip);

  const logging::Logger& log_;
  mutable std::mutex contextMutex_;
  std::shared_ptr<ShellContext> ctx_;
  std::vector<std::pair<std::string, std::optional<std::string>>> heldEvents_;  // before startup
  OverTheAirUpdate ota_;
  std::shared_ptr<securebrowser::EventQueue> sbEvents_;
  SecureBrowserStarter sbStarter_;
  std::mutex sbStartMutex_;   // held for the whole of a start, so that operations wait for it
  mutable std::mutex sbMutex_;  // guards sb_
  std::shared_ptr<securebrowser::SecureBrowser> sb_;
  std::atomic<bool> stopping_{false};
  std::thread sbStart_;
  std::thread eventPump_;
  std::atomic<bool> uploading_{false};
  std::mutex billsMutex_;
  std::mutex userMutex_;
};

}  // namespace quorvel
