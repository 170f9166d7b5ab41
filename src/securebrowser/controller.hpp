// The main program's handle on the secure browser: starts the QuorvelSecureBrowser program,
// connects to it, passes on the application's commands, turns every message that comes back into
// an event for the application, and lets the voucher entry wait for the page's answer to each
// step.
//
// Waiting for the page. Each step (a service line, an expense line, the claim period, the save)
// is expected before its call is sent and then awaited. An answer reaches only the wait that
// expects it: a confirmation or error that arrives while nothing expects it is dropped, so it can
// never satisfy a later, unrelated step. Every wait is bounded (QUORVEL_PAGE_ANSWER_TIMEOUT, in
// seconds) and `Close` releases a wait in progress with false. A failed wait tells why: the page
// refused the call (with its own words when it gave any), it did not answer in time, or the
// secure browser went away.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "common/json_codec.hpp"
#include "platform/child_process.hpp"
#include "protocol/protocol.hpp"
#include "securebrowser/addresses.hpp"
#include "securebrowser/live_client.hpp"
#include "securebrowser/navigation.hpp"

namespace quorvel::securebrowser {

struct SecureBrowserEvent {
  std::string EventType;
  std::optional<Json> EventValue;
};

// The controller's events in the order they happened. Senders never block; the application's
// event pump takes them one by one. `close` wakes a waiting taker with nothing.
class EventQueue {
 public:
  void send(SecureBrowserEvent event);
  std::optional<SecureBrowserEvent> take();
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<SecureBrowserEvent> events_;
  bool closed_ = false;
};

// The steps of the voucher entry whose outcome the page reports: entering a service or expense
// line, the claim period, the save, and reading the lines already in the service or expense grid
// (whose answer carries the lines).
enum class PageStep { Service = 0, Expense = 1, Period = 2, Voucher = 3, ServiceLines = 4, ExpenseLines = 5 };

// Why a wait for the page's answer to a call ended without it.
struct WaitFailure {
  enum class Kind { Refused, TimedOut, Gone };
  Kind kind = Kind::Refused;
  // When refused: the page's own words (an alert's message, a grid callback's error message) as
  // plain text of at most kMaxPageMessage characters; empty when the page gave none.
  std::string message;
};

struct SecureBrowserOptions {
  // Where the program lies; empty: next to the running program.
  std::filesystem::path program;
  // The link's port; unset: QUORVEL_SECURE_BROWSER_PORT, else the product's port. The child is
  // always told the port it must listen on.
  std::optional<std::uint16_t> port;
  // How the link is made; its peerStarting check is joined by the check that the started process
  // is still running.
  LiveClientOptions link;
  // How long a step may wait for the page; QUORVEL_PAGE_ANSWER_TIMEOUT (seconds) when set.
  std::chrono::milliseconds answerTimeout{std::chrono::minutes(2)};
};

// The controller's program path: QuorvelSecureBrowser next to the running program.
Result<std::filesystem::path> GetSecureBrowserPath();

// The page-answer limit from the environment, or `fallback`.
std::chrono::milliseconds answerTimeoutFromEnvironment(std::chrono::milliseconds fallback);

class SecureBrowser final : public ClientEvents {
 public:
  // Starts the program, waits until it reports that it listens on the port it was told, and only
  // then connects to it; the errors are "Failed to start remote process with: %v\n" and "Failed to
  // create secure browser client with: %v\n".
  static Result<std::unique_ptr<SecureBrowser>> New(std::shared_ptr<EventQueue> events,
                                                    SecureBrowserOptions options = {});
  // A controller over an already made link, for tests; no process is owned.
  static std::unique_ptr<SecureBrowser> WithClient(std::shared_ptr<EventQueue> events, std::shared_ptr<Client> client,
                                                   std::chrono::milliseconds answerTimeout);
  ~SecureBrowser() override;

  Result<void> Close();
  // Whether requests still reach a running secure browser: not closed, the link up and the
  // started process (if any) still running.
  bool Usable() const;

  void Show();
  void Hide();
  void Navigate(const std::string& url);
  void Evaluate(const std::string& javascript);
  void Status();
  bool IsLoggedIn() const;

  // Expect the page's answer to a call before sending it; then await it. AwaitOutcome expects the
  // answer itself when that has not been done, and answers the value the page's answer carried
  // (the lines a grid holds; null for the other calls), or why there was none: an error or alert
  // in the page (Refused), the time limit (TimedOut), the controller closed or the secure browser
  // gone (Gone). Await and AwaitValue answer the same as true/false and value/nothing.
  void Expect(PageStep step);
  std::expected<Json, WaitFailure> AwaitOutcome(PageStep step);
  bool Await(PageStep step);
  std::optional<Json> AwaitValue(PageStep step);
  bool AwaitServiceAdded() { return Await(PageStep::Service); }
  bool AwaitExpenseAdded() { return Await(PageStep::Expense); }
  bool AwaitPeriodSet() { return Await(PageStep::Period); }
  bool AwaitVoucherSaved() { return Await(PageStep::Voucher); }

  // Lets the page finish reporting on the step that just failed: asks the page for its status and
  // waits (bounded) for the answer, dropping every error and alert that arrives before it. A line
  // rejected both through its callback and through an alert therefore cannot fail the next line.
  // After a wait that ran out of time it also waits (bounded) for that call's late answer and
  // drops it, so a slow page's answer cannot confirm or fail the next line.
  void Settle();

  // Completely loaded pages so far; AwaitPageLoad waits (bounded) until more than `seen` have
  // loaded, and answers whether that happened.
  std::uint64_t PageLoads() const;
  // How long a step may wait for the page's answer.
  std::chrono::milliseconds answerTimeout() const { return answerTimeout_; }
  bool AwaitPageLoad(std::uint64_t seen, std::chrono::milliseconds limit);

  // Addresses of the eVoucher pages.
  Addresses& addresses() { return addresses_; }
  void GoHome();

  // ClientEvents, called by the link's pump.
  void OnClientClose(const Error& error) override;
  void OnClientError(const Error& error) override;
  void OnClientErrorMessageReceived(const protocol::Message& message) override;
  void OnClientMessageReceived(const protocol::Message& message) override;

 private:
  SecureBrowser(std::shared_ptr<EventQueue> events, std::chrono::milliseconds answerTimeout);

  void send(std::string type, std::optional<Json> value = std::nullopt);
  // The link, if there is one; requests go through it outside the lock.
  std::shared_ptr<Client> link() const;

  void OnNavigate(const Json& arguments);
  void onContentLoaded(const Json& arguments);
  void processLoginState(const std::string& location);
  void OnJavascriptEvent(const Json& arguments);

  // Hands a result to its wait when one expects it; otherwise drops it. A refusal carries the
  // page's words, if any.
  void deliver(PageStep step, bool result, std::string_view what, Json value = Json(), std::string reason = {});
  // An error or alert in the page: false to the first step that expects an answer.
  void releaseOneWait(std::string_view what, std::string reason);
  // Asks the page for its status and waits (bounded) for it; called with the lock held.
  void statusRoundTrip(std::unique_lock<std::mutex>& lock);
  bool anyOwed() const;

  std::shared_ptr<EventQueue> events_;
  std::chrono::milliseconds answerTimeout_;
  Addresses addresses_;

  mutable std::mutex mutex_;  // guards everything below; never held while sending or waiting on the link
  std::condition_variable answered_;
  std::shared_ptr<Client> client_;
  std::optional<platform::ChildProcess> process_;
  struct StepWait {
    bool expecting = false;
    std::optional<bool> result;
    Json value;          // what the answer carried
    std::string reason;  // the page's words when it refused
    // The last wait ran out of time: the page's answer to that call may still come and must not
    // be taken for the next call's.
    bool owed = false;
  };
  StepWait waits_[6];
  bool settling_ = false;
  bool settled_ = false;
  bool closed_ = false;
  std::uint64_t pageLoads_ = 0;
  std::string lastLocation_;
  std::string lastAttempt_;
  NavigationStateMachine navigation_;
  bool isLoggedIn_ = false;
};

}  // namespace quorvel::securebrowser
