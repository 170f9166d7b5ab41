/*
 * Starts the secure browser as a child process, opens the link to it, and carries traffic both
 * ways. Commands copy the client pointer under mutex_ and call it unlocked. Replies enter through
 * OnClientMessageReceived; most become events on the queue, while page answers go through deliver
 * or releaseOneWait into a StepWait slot and signal answered_. A voucher step runs as Expect,
 * Evaluate, Await and, after a failure, Settle, which absorbs late answers before the next step.
 * Close ends it for good: closed_ is never cleared again.
 */
#include "securebrowser/controller.hpp"

#include <algorithm>
#include <cstdlib>

#include "common/logging.hpp"
#include "platform/programs.hpp"
#include "securebrowser/page_records.hpp"

namespace quorvel::securebrowser {

using logging::kv;

namespace {

const logging::Logger& log() { return logging::GetLogger("SecureBrowserLogger"); }

// These labels appear in log lines only. A new PageStep needs a case here and a larger waits_
// array, because the enum value is used directly as the index into it.
std::string_view stepName(PageStep step) {
  switch (step) {
    case PageStep::Service: return "sb.serviceAdded";
    case PageStep::Expense: return "sb.expenseAdded";
    case PageStep::Period: return "sb.periodSet";
    case PageStep::Voucher: return "sb.voucherSaved";
    case PageStep::ServiceLines: return "sb.serviceLines";
    case PageStep::ExpenseLines: return "sb.expenseLines";
  }
  return "";
}

// A text member of an object, or empty text.
std::string textOf(const Json& object, std::string_view key) {
  // Page data can have any shape, so a null, a missing key or a number in place of text gives
  // empty text here, and callers compare against that instead of handling an error.
  if (!object.is_object()) return {};
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Returns a reference into `object`, or to one shared null value when there is no such member, so
// calls can be nested without checks. The reference is valid only as long as `object` lives; do
// not keep it from a temporary.
const Json& memberOf(const Json& object, std::string_view key) {
  static const Json none;
  if (!object.is_object()) return none;
  auto found = object.find(key);
  return found == object.end() ? none : *found;
}

Json messageJson(const protocol::Message& message) {
  return Json{{"channel", message.Channel}, {"opCode", message.OpCode}, {"arguments", message.Arguments}};
}

// Waits until the child reports on its standard output that it listens on `port`, for as long as
// `starting` agrees (it runs and is starting), up to the deadline. Anything else written there,
// the end of its output, or no report in time means that there is nothing to connect to.
Result<void> waitUntilListening(const platform::ChildProcess& child, std::uint16_t port,
                                std::chrono::steady_clock::time_point deadline,
                                const std::function<Result<void>()>& starting, std::chrono::milliseconds slice) {
  const std::string expected = protocol::ListeningReport(port);
  std::string report;
  // The report must fit in this buffer: the reads below ask for up to the full length of
  // `expected`.
  char buffer[protocol::kMaxListeningReport];
  for (;;) {
    if (auto going = starting(); !going) return going;
    // Each read lasts one slice at most, so that `starting` is asked again regularly and a child
    // that died is noticed before the deadline.
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + slice);
    // Never more than the rest of the report: whatever differs from it is refused at once.
    auto got = platform::readChildOutput(child, buffer, expected.size() - report.size(), until);
    if (!got) {
      // The end of a slice is recognised by this exact error text. If readChildOutput worded it
      // differently, the first quiet slice would count as a failed start.
      if (got.error().message != "timed out") {
        return fail("the secure browser's report could not be read: {}", got.error().message);
      }
      if (std::chrono::steady_clock::now() >= deadline) return fail("the secure browser never reported that it listens");
      continue;
    }
    // Zero bytes mean that the output has ended. `starting` is asked first because its error says
    // more when the process itself has ended.
    if (*got == 0) {
      if (auto going = starting(); !going) return going;
      return fail("the secure browser stopped while starting: it closed its output without reporting that it listens");
    }
    // The report may arrive in pieces. If 20 characters are expected and 8 have come, the next
    // read asks for at most 12, and what has been gathered must still be a prefix of the expected
    // text.
    report.append(buffer, *got);
    if (!expected.starts_with(report)) {
      return fail("the secure browser reported something other than listening on port {}", port);
    }
    if (report == expected) return {};
  }
}

}  // namespace

// Events sent after close are discarded. The lock is released before notifying, so the woken taker
// does not run straight into a held mutex.
void EventQueue::send(SecureBrowserEvent event) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    events_.push_back(std::move(event));
  }
  ready_.notify_one();
}

// Blocks until there is an event or the queue is closed. Events queued before close are still
// handed out in order; nothing is returned only once the queue is both closed and empty, which
// tells the taker to stop.
std::optional<SecureBrowserEvent> EventQueue::take() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return closed_ || !events_.empty(); });
  if (events_.empty()) return std::nullopt;
  SecureBrowserEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

void EventQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

// Only builds the path; whether a program lies there shows when New starts it.
Result<std::filesystem::path> GetSecureBrowserPath() {
  auto self = platform::runningProgramPath();
  if (!self) return std::unexpected(self.error());
  return self->parent_path() / platform::executableName("QuorvelSecureBrowser");
}

// Accepts fractions: "1.5" gives 1500 ms. The whole text must be a number, so "2m" gives the
// fallback, as do zero, negative values and anything above 86400.
std::chrono::milliseconds answerTimeoutFromEnvironment(std::chrono::milliseconds fallback) {
  const char* text = std::getenv("QUORVEL_PAGE_ANSWER_TIMEOUT");
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  // Written as a negated comparison so that "nan", which strtod accepts, is refused too; `seconds
  // <= 0` would let it through.
  if (end == text || *end != '\0' || !(seconds > 0) || seconds > 86400) return fallback;
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// The navigation state machine is driven with mutex_ held, so the callback given to it here must
// not lock that mutex; it only logs.
SecureBrowser::SecureBrowser(std::shared_ptr<EventQueue> events, std::chrono::milliseconds answerTimeout)
    : events_(std::move(events)),
      answerTimeout_(answerTimeout),
      navigation_([](NavigationState state) {
        log().Debug("Current state", kv("state", navigationStateName(state)));
      }) {}

// Close moves the client and the process out of the members, so running it again here after an
// explicit Close finds nothing left to stop or kill.
SecureBrowser::~SecureBrowser() { (void)Close(); }

Result<std::unique_ptr<SecureBrowser>> SecureBrowser::New(std::shared_ptr<EventQueue> events,
                                                          SecureBrowserOptions options) {
  // Failing to find the path is only logged at this point. The path stays empty, and the start
  // below turns that into the "no program path" error, so callers see one kind of start failure.
  std::filesystem::path path = options.program;
  if (path.empty()) {
    auto found = GetSecureBrowserPath();
    if (!found) {
      log().Error("Failed to get Secure Browser path", kv("error", found.error()));
    } else {
      path = *found;
    }
  }
  log().Debug("Spawning Secure Browser", kv("path", path.string()));
  std::uint16_t port = protocol::kDefaultPort;
  // A port given in the options wins and the environment is then not read. An error from reading
  // the configured port ends the start before any process exists.
  if (options.port) {
    port = *options.port;
  } else if (auto configured = protocol::LinkPortFromEnvironment(); configured) {
    port = *configured;
  } else {
    log().Error("Failed to start remote process", kv("error", configured.error()));
    return fail("Failed to start remote process with: {}\n", configured.error().message);
  }
  // The link secret goes to the child through its environment only; it is never logged. The
  // child gets the port it must listen on and none of this program's other QUORVEL_ settings.
  auto secret = protocol::NewLinkSecret();
  if (!secret) {
    log().Error("Failed to start remote process", kv("error", secret.error()));
    return fail("Failed to start remote process with: {}\n", secret.error().message);
  }
  const platform::ChildEnvironment environment{
      {{protocol::kLinkSecretVariable, *secret}, {protocol::kPortVariable, std::to_string(port)}}, {"QUORVEL_"}};
  // The child's output is directed to this program because the listening report is read from it.
  auto process = path.empty() ? Result<platform::ChildProcess>(fail("no program path"))
                              : platform::startChild(path, environment, platform::ChildOutput::ToParent);
  if (!process) {
    log().Error("Failed to start remote process", kv("error", process.error()));
    return fail("Failed to start remote process with: {}\n", process.error().message);
  }

  // The client gets a raw pointer to this controller for its callbacks, so the controller has to
  // exist before the link and outlive it; Close, also run by the destructor, stops the link first.
  std::unique_ptr<SecureBrowser> controller(
      new SecureBrowser(std::move(events), answerTimeoutFromEnvironment(options.answerTimeout)));
  // The link is worth waiting for as long as the program is still starting; once it has ended
  // (for example because another process holds the port) there is nothing to wait for.
  LiveClientOptions linkOptions = options.link;
  // Runs the caller's own check first, then the process check. Both the wait for the report and
  // the connection attempts use it, so a child that ends cuts either of them short.
  linkOptions.peerStarting = [outer = options.link.peerStarting, child = *process]() -> Result<void> {
    if (outer) {
      if (auto going = outer(); !going) return going;
    }
    if (auto running = platform::childRunning(child); !running) {
      return fail("the secure browser stopped while starting: {}", running.error().message);
    }
    return {};
  };
  // Nothing is dialled before the child itself says that it holds the port: until then another
  // program may listen there (the port is free while the child starts).
  const auto deadline = std::chrono::steady_clock::now() + linkOptions.connectTimeout;
  auto listening = waitUntilListening(*process, port, deadline, linkOptions.peerStarting, linkOptions.attemptDelay);
  // Closed on success and failure alike: nothing is read from the child's output after the report.
  platform::closeChildOutput(*process);
  // The controller does not own the process yet, since process_ is set only at the end, so its
  // destructor would leave the child running. Each failure from here on has to kill it explicitly.
  if (!listening) {
    log().Error("Failed to create secure browser client", kv("error", listening.error()));
    (void)platform::killChild(*process);
    return fail("Failed to create secure browser client with: {}\n", listening.error().message);
  }
  // Waiting for the report and connecting share one time limit. With a connectTimeout of 10 s and
  // a report after 3 s, 7 s remain for connecting; the lower bound of zero keeps the value from
  // going negative.
  linkOptions.connectTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
  auto client = NewLiveClient(port, *secret, controller.get(), linkOptions);
  if (!client) {
    log().Error("Failed to create secure browser client", kv("error", client.error()));
    // The program would stay hidden and unreachable; end it rather than leave it running.
    (void)platform::killChild(*process);
    return fail("Failed to create secure browser client with: {}\n", client.error().message);
  }
  // Shared ownership lets a command that has already copied the pointer finish its call while
  // Close clears client_.
  std::shared_ptr<Client> link = std::move(*client);
  {
    std::lock_guard lock(controller->mutex_);
    controller->process_ = *process;
    controller->client_ = link;
  }
  // Started only after client_ is stored: callbacks such as onContentLoaded send requests through
  // link() and would otherwise find no client and silently skip them.
  link->Start();
  return controller;
}

std::unique_ptr<SecureBrowser> SecureBrowser::WithClient(std::shared_ptr<EventQueue> events,
                                                         std::shared_ptr<Client> client,
                                                         std::chrono::milliseconds answerTimeout) {
  std::unique_ptr<SecureBrowser> controller(new SecureBrowser(std::move(events), answerTimeout));
  controller->client_ = std::move(client);
  return controller;
}

// Takes the client and process out under the lock and shuts them down outside it, because the
// link's callbacks lock the same mutex. A waiting step sees closed_ without a result and reports
// Gone. The event queue stays open; closing it is left to its owner.
Result<void> SecureBrowser::Close() {
  std::shared_ptr<Client> link;
  std::optional<platform::ChildProcess> process;
  {
    std::lock_guard lock(mutex_);
    for (StepWait& wait : waits_) {
      wait.expecting = false;
      wait.owed = false;
    }
    lastLocation_.clear();
    lastAttempt_.clear();
    navigation_.reset();
    isLoggedIn_ = false;
    closed_ = true;
    link = std::move(client_);
    client_.reset();
    process = process_;
    process_.reset();
  }
  // Any wait in progress ends with false.
  answered_.notify_all();
  if (link) {
    log().Debug("Stopping client");
    link->Shutdown();
    link->Stop();
  }
  if (process) {
    log().Debug("Killing secure browser process");
    if (auto killed = platform::killChild(*process); !killed) {
      log().Error("Error while killing secure browser process", kv("error", killed.error()));
    }
  }
  return {};
}

// Locks mutex_, so it must not be called with that mutex held. The link and the process are
// checked on copies after unlocking. A controller made by WithClient has no process, and the link
// alone decides.
bool SecureBrowser::Usable() const {
  std::shared_ptr<Client> client;
  std::optional<platform::ChildProcess> process;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    client = client_;
    process = process_;
  }
  if (!client || !client->Connected()) return false;
  return !process || platform::childRunning(*process).has_value();
}

std::uint64_t SecureBrowser::PageLoads() const {
  std::lock_guard lock(mutex_);
  return pageLoads_;
}

// Read PageLoads before navigating and pass it as `seen`; a load that finishes before this call
// then still counts. With seen = 4, the fifth load gives true. Close also ends the wait, so the
// count is compared once more to tell the two apart.
bool SecureBrowser::AwaitPageLoad(std::uint64_t seen, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return answered_.wait_for(lock, limit, [&] { return closed_ || pageLoads_ > seen; }) && pageLoads_ > seen;
}

std::shared_ptr<Client> SecureBrowser::link() const {
  std::lock_guard lock(mutex_);
  return client_;
}

void SecureBrowser::send(std::string type, std::optional<Json> value) {
  events_->send(SecureBrowserEvent{std::move(type), std::move(value)});
}

void SecureBrowser::Show() {
  log().Debug("Showing");
  if (auto client = link()) client->Show();
}

void SecureBrowser::Hide() {
  log().Debug("Hiding");
  if (auto client = link()) client->Hide();
}

void SecureBrowser::Navigate(const std::string& url) {
  {
    // Recorded before the request goes out, so that the browser's own report on this navigation
    // cannot be processed first.
    std::lock_guard lock(mutex_);
    navigation_.OnNavigating(url);
    lastAttempt_ = url;
  }
  if (auto client = link()) client->Navigate(url);
}

// Does nothing when there is no link. A step awaited after such a call ends as Gone, because
// Usable is then false.
void SecureBrowser::Evaluate(const std::string& javascript) {
  if (auto client = link()) client->Evaluate(javascript);
}

void SecureBrowser::Status() {
  if (auto client = link()) client->Status();
}

bool SecureBrowser::IsLoggedIn() const {
  std::lock_guard lock(mutex_);
  return isLoggedIn_;
}

void SecureBrowser::GoHome() { Navigate(toString(addresses_.GetHomeUrl(std::string(court_type::DistrictCourt)))); }

// Clears a leftover result but leaves `owed` alone: if the previous call of this step timed out,
// its late answer must still be recognised and dropped.
void SecureBrowser::Expect(PageStep step) {
  std::lock_guard lock(mutex_);
  StepWait& wait = waits_[static_cast<int>(step)];
  wait.expecting = true;
  wait.result.reset();
}

bool SecureBrowser::Await(PageStep step) { return AwaitOutcome(step).has_value(); }

// A successful step that carries no lines gives a JSON null, which is different from nothing;
// nothing means the wait failed, and the reason is lost here.
std::optional<Json> SecureBrowser::AwaitValue(PageStep step) {
  auto outcome = AwaitOutcome(step);
  if (!outcome) return std::nullopt;
  return std::move(*outcome);
}

std::expected<Json, WaitFailure> SecureBrowser::AwaitOutcome(PageStep step) {
  std::unique_lock lock(mutex_);
  StepWait& wait = waits_[static_cast<int>(step)];
  // An answer that came between Expect and this call has already stored its result and cleared
  // `expecting`. It is kept, and the wait below returns at once.
  if (!wait.expecting && !wait.result) {
    wait.expecting = true;
  }
  // Waited in slices: a secure browser that has gone (its process ended, its link down) will not
  // answer, and the wait ends as soon as that is seen rather than at the limit.
  const auto deadline = std::chrono::steady_clock::now() + answerTimeout_;
  bool answered = false, gone = false;
  for (;;) {
    // With a limit of two minutes, a browser that dies is noticed after roughly 250 ms. Near the
    // end the slice shrinks to what is left, so the limit is not overrun by a whole slice.
    const auto slice = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(250));
    answered = answered_.wait_until(lock, slice, [&] { return closed_ || wait.result.has_value(); });
    if (answered || std::chrono::steady_clock::now() >= deadline) break;
    // Usable locks mutex_ itself and would deadlock if it were still held. `wait` stays valid
    // meanwhile because waits_ is a fixed array in the controller.
    lock.unlock();
    gone = !Usable();
    lock.lock();
    if (gone) break;
  }
  std::expected<Json, WaitFailure> outcome;
  // The result is looked at before closure, so an answer stored just before Close still counts.
  if (answered && wait.result && *wait.result) {
    outcome = std::move(wait.value);
  } else if (answered && wait.result) {
    outcome = std::unexpected(WaitFailure{WaitFailure::Kind::Refused, std::move(wait.reason)});
  } else if (gone || answered) {
    // Answered without a result: the controller was closed.
    log().Error("The secure browser went away while a step waited for the page", kv("step", stepName(step)));
    outcome = std::unexpected(WaitFailure{WaitFailure::Kind::Gone, {}});
  } else {
    log().Error("No answer from the page in time", kv("step", stepName(step)),
                kv("seconds", std::chrono::duration<double>(answerTimeout_).count()));
    // Set on a timeout only: after a refusal the page has already answered, and from a browser
    // that has gone nothing more is expected. The flag makes deliver drop the next answer for this
    // step and makes Settle wait for it.
    wait.owed = true;
    outcome = std::unexpected(WaitFailure{WaitFailure::Kind::TimedOut, {}});
  }
  // Empties the slot for the next call of this step, except for `owed`, which has to outlast this
  // wait.
  wait.expecting = false;
  wait.result.reset();
  wait.value = Json();
  wait.reason.clear();
  log().Debug("exit", kv("func", "Await"), kv("step", stepName(step)), kv("result", outcome.has_value()));
  return outcome;
}

// The caller must hold mutex_.
bool SecureBrowser::anyOwed() const {
  return std::any_of(std::begin(waits_), std::end(waits_), [](const StepWait& wait) { return wait.owed; });
}

void SecureBrowser::statusRoundTrip(std::unique_lock<std::mutex>& lock) {
  // Cleared before the request goes out; clearing it afterwards could erase an answer that had
  // already come. The lock is released because Evaluate takes it again through link().
  settled_ = false;
  lock.unlock();
  Evaluate("quorvel_getStatus()");
  lock.lock();
  // Bounded by the smaller of the two limits: 10 s with the default of two minutes, 5 s with a
  // limit of 5 s. Running out of time is not reported; the caller simply goes on.
  answered_.wait_for(lock, std::min<std::chrono::milliseconds>(answerTimeout_, std::chrono::seconds(10)),
                     [this] { return closed_ || settled_; });
}

void SecureBrowser::Settle() {
  if (!Usable()) return;  // nothing more will come from a secure browser that has gone
  std::unique_lock lock(mutex_);
  // Must be set before the status request: OnJavascriptEvent notes a status answer, and drops
  // alerts and errors, only while this is on.
  settling_ = true;
  statusRoundTrip(lock);
  if (!closed_ && anyOwed()) {
    // A call that ran out of time: wait (bounded) for its late answer, then let the page finish
    // reporting on it (a refusal comes as an alert and a callback error one after the other).
    log().Debug("Waiting for the late answer of a step that ran out of time");
    // The flag is cleared either by deliver, when the late confirmation or error arrives, or by
    // the alert branch of OnJavascriptEvent; both signal answered_.
    answered_.wait_for(lock, answerTimeout_, [this] { return closed_ || !anyOwed(); });
    if (anyOwed()) {
      log().Error("The page never answered a step that ran out of time");
      // Left set, the flag would make deliver throw away the genuine answer to the next call of
      // that step.
      for (StepWait& wait : waits_) wait.owed = false;
    }
    if (!closed_) statusRoundTrip(lock);
  }
  settling_ = false;
}

// Suppose service call A times out and call B is then expected. The first service answer finds
// `owed` set, is taken as A's and dropped; the second finds B expecting and is stored.
void SecureBrowser::deliver(PageStep step, bool result, std::string_view what, Json value, std::string reason) {
  {
    std::lock_guard lock(mutex_);
    StepWait& wait = waits_[static_cast<int>(step)];
    // The page answers its calls in order: the first answer after a timed-out wait is that call's.
    if (wait.owed) {
      log().Debug("Late page answer dropped", kv("event", what), kv("step", stepName(step)));
      wait.owed = false;
      // Wakes Settle, which may be waiting for the last owed answer.
      answered_.notify_all();
      return;
    }
    // This also covers duplicates: the first answer clears `expecting`, so a second confirmation
    // of the same line changes nothing.
    if (!wait.expecting || wait.result) {
      log().Debug("Page answer dropped: nothing waits for it", kv("event", what), kv("step", stepName(step)));
      return;
    }
    wait.result = result;
    wait.value = std::move(value);
    wait.reason = std::move(reason);
    wait.expecting = false;
  }
  answered_.notify_all();
}

// An alert or page error does not say which step it belongs to, so the slots are searched in
// PageStep order. If Expense and Voucher both expect an answer, Expense gets the refusal and
// Voucher goes on waiting.
void SecureBrowser::releaseOneWait(std::string_view what, std::string reason) {
  {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < static_cast<int>(std::size(waits_)); ++i) {
      StepWait& wait = waits_[i];
      if (!wait.expecting || wait.result) continue;
      log().Debug(fmt::format("Sending false to {}", stepName(static_cast<PageStep>(i))), kv("event", what));
      wait.result = false;
      wait.reason = std::move(reason);
      wait.expecting = false;
      break;
    }
  }
  answered_.notify_all();
}

// Losing the link closes the whole controller, including its process. It does not reconnect; a new
// one has to be made.
void SecureBrowser::OnClientClose(const Error& error) {
  log().Error("Secure browser link closed", kv("error", error));
  if (auto closed = Close(); !closed) log().Error("Error while closing", kv("error", closed.error()));
}

void SecureBrowser::OnClientError(const Error& error) { log().Error("Client error received", kv("e", error)); }

void SecureBrowser::OnClientErrorMessageReceived(const protocol::Message& message) {
  log().Error("Secure Browser error message received", kv("message", messageJson(message)));
}

// Navigation answers and page events need work here before they reach the queue; the others are
// passed on with their arguments. An unlisted code is forwarded as "message" with channel and code
// included, so that the application can tell what it was.
void SecureBrowser::OnClientMessageReceived(const protocol::Message& message) {
  using namespace protocol;
  switch (message.OpCode) {
    case OpCodeShowResponse: send("show", message.Arguments); break;
    case OpCodeHideResponse: send("hide", message.Arguments); break;
    case OpCodeNavigateResponse: OnNavigate(message.Arguments); break;
    case OpCodeEvaluateResponse: send("evaluate", message.Arguments); break;
    case OpCodeStatusResponse: send("status", message.Arguments); break;
    case OpCodeSystemEvent: send("system", message.Arguments); break;
    case OpCodeJavascriptEvent: OnJavascriptEvent(message.Arguments); break;
    // The code with all bits set is treated as an error: it is logged and not queued.
    case ~std::uint64_t{0}:
      log().Error("Secure Browser error message received", kv("message", messageJson(message)));
      break;
    default: send("message", messageJson(message)); break;
  }
}

void SecureBrowser::OnNavigate(const Json& arguments) {
  const std::string location = textOf(arguments, "location");
  const std::string readyState = textOf(arguments, "readyState");
  {
    std::lock_guard lock(mutex_);
    navigation_.OnNavigating(location);
  }
  send("navigate", arguments);
  if (readyState == "complete") {
    {
      std::lock_guard lock(mutex_);
      // Only complete navigation answers raise this count; an onContentLoaded event from the page
      // does not. Waiters are woken before onContentLoaded runs, so AwaitPageLoad can return
      // before the login state is updated and "ready" is sent.
      ++pageLoads_;
    }
    answered_.notify_all();
    onContentLoaded(Json{{"eventArguments", arguments}, {"eventType", "onContentLoaded"}});
  }
}

// Sends "login" only on the change from logged out to logged in, so moving between pages while
// logged in sends nothing. A logged-out location clears the flag silently, and the next login is
// then announced again. The event is sent after the lock is released.
void SecureBrowser::processLoginState(const std::string& location) {
  bool becameLoggedIn = false;
  {
    std::lock_guard lock(mutex_);
    const bool wasLoggedIn = isLoggedIn_;
    isLoggedIn_ = !isLoggedOutLocation(location);
    becameLoggedIn = !wasLoggedIn && isLoggedIn_;
    if (becameLoggedIn) {
      logging::GetLogger("NavigationStateMachine")
          .Debug("Logged In", kv("wasLoggedIn", wasLoggedIn), kv("isLoggedIn", isLoggedIn_));
    }
  }
  if (becameLoggedIn) send("login");
}

// Reached from a navigation answer and from the page's own load events, so it can run more than
// once for one page and then repeats the queries and "ready".
void SecureBrowser::onContentLoaded(const Json& arguments) {
  const Json& page = memberOf(arguments, "eventArguments");
  const std::string location = textOf(page, "location");
  const std::string readyState = textOf(page, "readyState");
  if (readyState != "complete") {
    log().Debug("Content loaded. Waiting to complete");
    return;
  }
  processLoginState(location);
  const std::string canonical = canonicalizeLocation(location);
  std::string attempt;
  {
    std::lock_guard lock(mutex_);
    navigation_.OnContentLoaded(location);
    attempt = canonicalizeLocation(lastAttempt_);
  }
  log().Debug("Checking location", kv("location", canonical), kv("lastAttempt", attempt));
  if (canonical == "/logon.aspx") {
    log().Debug("Location is logon");
  } else if (canonical == "/pages/home.aspx") {
    // Evaluate returns no data. The lists reach the application later, through the onProfiles and
    // onAppointments branches of OnJavascriptEvent.
    log().Debug("Location is home. Getting profiles and appointments");
    Evaluate("quorvel_getProfiles()");
    Evaluate("quorvel_getAppointments()");
  } else if (canonical == "/pages/vouchering/appointment.aspx") {
    log().Debug("Location is appointment. Getting vouchers");
    Evaluate("quorvel_getVouchers()");
  }
  {
    std::lock_guard lock(mutex_);
    lastLocation_ = canonical;
  }
  // Carries the location as reported, not the canonical form used for the comparisons above.
  send("ready", Json(location));
}

void SecureBrowser::OnJavascriptEvent(const Json& arguments) {
  const std::string type = textOf(arguments, "eventType");
  const Json& page = memberOf(arguments, "eventArguments");
  if (type == "onContentLoaded" || type == "onPageLoaded") {
    onContentLoaded(arguments);
  } else if (type == "onProfiles") {
    // The page's data is read into typed records, written as JSON text and parsed again, because
    // an event's value is a Json. The application thus gets the records' layout and not the
    // page's.
    send("profiles", Json::parse(toJson(readProfiles(page))));
  } else if (type == "onAppointments") {
    send("appointments", Json::parse(toJson(readAppointments(page))));
  } else if (type == "onVouchers") {
    send("vouchers", Json::parse(toJson(readVouchers(page))));
  } else if (type == "onServiceAdded" || type == "onExpenseAdded") {
    const bool service = type == "onServiceAdded";
    const std::string command = textOf(memberOf(page, "event"), "command");
    // Any other command, or none, leaves the wait open; only ADDNEWROW counts as the confirmation
    // that a line was added.
    if (command != "ADDNEWROW") {
      log().Debug(service ? "Service is being added. Waiting for confirmation"
                          : "Expense is being added. Waiting for confirmation");
    } else {
      log().Debug(service ? "Service addition confirmed" : "Expense addition confirmed");
      deliver(service ? PageStep::Service : PageStep::Expense, true, type);
    }
  } else if (type == "onServiceError") {
    deliver(PageStep::Service, false, type, Json(), pageMessage(page));
  } else if (type == "onExpenseError") {
    deliver(PageStep::Expense, false, type, Json(), pageMessage(page));
  } else if (type == "onPeriodSet") {
    deliver(PageStep::Period, true, type);
  } else if (type == "onVoucherSaved") {
    deliver(PageStep::Voucher, true, type);
  } else if (type == "onServiceSlips") {
    // The answer carries the lines ("values") and the page's type list ("types").
    deliver(PageStep::ServiceLines, true, type, page);
    send("services", arguments);
  } else if (type == "onExpenseSlips") {
    // The waiting step gets just the event's arguments, while the queued event carries the whole
    // message. The event is sent even when deliver drops the answer because nothing expects it.
    deliver(PageStep::ExpenseLines, true, type, page);
    send("expenses", arguments);
  } else if (type == "onAlert" || type == "onError") {
    log().Debug("Page reported a problem", kv("event", type), kv("arguments", page));
    bool dropped = false;
    {
      std::lock_guard lock(mutex_);
      dropped = settling_;
      if (dropped) {
        // While settling, an alert or error is the late answer of a step that ran out of time.
        for (StepWait& wait : waits_) {
          // Like releaseOneWait, this takes the first match in PageStep order and clears just one
          // flag, as one alert stands for one late answer.
          if (wait.owed) {
            wait.owed = false;
            break;
          }
        }
      }
    }
    // Wakes Settle so that it checks again whether an answer is still owed.
    if (dropped) answered_.notify_all();
    // An alert's message is the site's own words; an error in the page is no word of the site's.
    if (!dropped) releaseOneWait(type, type == "onAlert" ? pageMessage(page) : std::string());
  } else if (type == "onNavigationRefused") {
    log().Warn("The secure browser refused to load an address", kv("url", textOf(page, "url")),
               kv("reason", textOf(page, "reason")));
    send("javascript", arguments);
  } else if (type == "onCloseButton") {
    // The close button only hides the window. The link and the process keep running, and the
    // "closed" event lets the application decide what follows.
    Hide();
    send("closed", arguments);
  } else {
    if (type == "onStatus") {
      {
        std::lock_guard lock(mutex_);
        // A status answer outside Settle must not count, so it is noted only while settling. In
        // both cases it is also passed on as a "javascript" event.
        if (settling_) settled_ = true;
      }
      answered_.notify_all();
    }
    send("javascript", arguments);
  }
}

}  // namespace quorvel::securebrowser
