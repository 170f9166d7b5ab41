/*
 * Serves the interface to a web browser: the server admits a request by its head, then handle
 * routes it to a call, the event stream, a file upload or an interface file. Calls run on threads
 * of their own, and events reach the pages through the hub. A file dialog joins the two: the
 * call's thread sleeps until an upload, a cancel or Quit stores its answer under dialogMutex_.
 * listen comes before address, openingPage and serve, since it sets the token and the port; finish
 * comes after serve.
 */
#include "shell/browser_shell.hpp"

#include <chrono>
#include <future>
#include <thread>

#include "common/json_codec.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "platform/temp_folder.hpp"

namespace quorvel::shell {
namespace {

constexpr auto keepAliveInterval = std::chrono::seconds(15);
// How often a waiting request looks whether the program is stopping, and so about the longest it
// takes to notice.
constexpr auto stopCheckInterval = std::chrono::milliseconds(200);

void answerJson(http::Response& response, int status, std::string json) {
  response.status = status;
  response.headers.emplace_back("Cache-Control", "no-store");
  response.contentType = "application/json";
  response.body = std::move(json);
}

void answerError(http::Response& response, int status, std::string_view text) {
  answerJson(response, status, "{\"error\":" + jsonString(text) + "}");
}

Result<std::string> randomToken() {
  auto token = platform::randomHex(32);
  if (!token) return fail("cannot make a random token");
  return token;
}

// The last part of a file name the page sent, with nothing that could leave the folder.
std::string safeFileName(std::string_view name) {
  auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::string clean;
  for (unsigned char c : name) {
    // Bytes from 0x80 up are kept, so UTF-8 names survive. The unsigned loop variable matters: as
    // negative signed values those bytes would fail the first test.
    if (c >= 0x20 && c != 0x7f) clean += static_cast<char>(c);
  }
  if (clean.empty() || clean == "." || clean == "..") clean = "file";
  // Cuts from the front, so that the extension survives: a name of 210 bytes loses its first 10.
  if (clean.size() > 200) clean.erase(0, clean.size() - 200);
  return clean;
}

http::Response errorAnswer(int status, std::string_view text) {
  http::Response response;
  answerError(response, status, text);
  return response;
}

// Small bodies: the cancel of a file request carries nothing of use.
constexpr std::size_t maxSmallBody = 4096;

// The page a call came from (its X-Quorvel-Page header), for the call's own thread: an open-file
// dialog the call asks for belongs to that page.
thread_local std::string callingPage;

// A page names itself with up to 64 letters, digits and dashes; anything else names no page.
std::string pageName(std::string_view given) {
  if (given.size() > 64) return {};
  for (char c : given) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return {};
  }
  return std::string(given);
}

// The event that asks for a file: the page that asked is named when there is one, and only that
// page shows the picker.
HubEvent openFileEvent(int id, const std::string& title, const std::string& page) {
  Json payload{{"id", id}, {"title", title}};
  if (!page.empty()) payload["page"] = page;
  // With the replace handler, a title that is not valid UTF-8 gets U+FFFD for the bad bytes, where
  // dump would otherwise throw.
  return {"quorvel:openFile", payload.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

}  // namespace

// The server asks admit with the head alone and handle with the whole request. Both lambdas hold
// this, so the server must end before the members they use.
BrowserShell::BrowserShell(App& app, logging::ShellLogger logger, FileLookup files)
    : app_(app),
      log_(logger),
      files_(std::move(files)),
      server_(std::make_unique<http::Server>(
          http::Limits{}, [this](const http::Request& head) { return admit(head); },
          [this](const http::Request& request, http::Response& response) { handle(request, response); })) {}

BrowserShell::~BrowserShell() {
  // Releases calls blocked in OpenFileDialog; without it, the wait in finish could last forever.
  Quit();
  // The server's connections use the hub and the dialogs: they end before anything else goes.
  server_.reset();
  finish();
}

Result<void> BrowserShell::listen(std::uint16_t port) {
  auto token = randomToken();
  if (!token) return std::unexpected(token.error());
  token_ = std::move(*token);
  // The port is this program's alone while it listens: a second program cannot listen on it too
  // and take part of the connections.
  auto bound = server_->bind(port);
  if (!bound) {
    if (port == 0) return fail("cannot listen on 127.0.0.1: {}", bound.error().message);
    return fail("cannot listen on 127.0.0.1:{}: the port is in use by another program, or not allowed", port);
  }
  // The port really bound, which differs from the one asked for when that was 0; address() needs
  // the real one.
  port_ = *bound;
  return {};
}

std::string BrowserShell::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/#token=" + token_;
}

// Needs listen first, because the page holds the token and the port. The folder is made once and
// reused, while the page is written again on each call.
Result<std::filesystem::path> BrowserShell::openingPage() {
  std::lock_guard lock(dialogMutex_);
  if (!openingFolder_) {
    auto folder = platform::createPrivateTempFolder("quorvel-open");
    if (!folder) return std::unexpected(folder.error());
    openingFolder_ = *folder;
  }
  auto page = *openingFolder_ / "quorvel.html";
  // The address is this program's own (digits and hex only), so it needs no escaping. The
  // replacement keeps the local page out of the tab's history; the refresh and the link serve a
  // browser that runs no script on local pages.
  const std::string target = address();
  const std::string html = "<!doctype html>\n<html><head><meta charset=\"utf-8\">"
                           "<meta name=\"referrer\" content=\"no-referrer\">"
                           "<meta http-equiv=\"refresh\" content=\"0;url=" + target + "\"><title>Quorvel</title></head>\n"
                           "<body><script>location.replace(\"" + target + "\");</script>"
                           "<p><a href=\"" + target + "\">Open Quorvel</a></p></body></html>\n";
  auto written = platform::replaceFileAtomically(page, html);
  if (!written) return std::unexpected(written.error());
  return page;
}

Result<void> BrowserShell::serve() {
  log_.Info("Browser mode serving on 127.0.0.1:" + std::to_string(port_));
  // The server stops from this thread, once Quit is asked for.
  std::thread stopper([this] {
    std::unique_lock lock(stopMutex_);
    stopRequested_.wait(lock, [this] { return stopping_.load() || serveEnded_; });
    // Released first, so that Quit and serve need not wait at stopMutex_ while the server stops.
    lock.unlock();
    server_->stop();
  });
  bool served = server_->run();
  // Read before Quit sets the flag: this tells a stop that was asked for from a server that ended
  // by itself, which is reported as an error.
  bool requested = stopping_;
  Quit();
  {
    std::lock_guard lock(stopMutex_);
    serveEnded_ = true;
  }
  stopRequested_.notify_all();
  stopper.join();
  if (!served && !requested) return fail("the browser-mode server stopped unexpectedly");
  return {};
}

void BrowserShell::finish() {
  // Comes before the lock and the removal: a running call may still need dialogMutex_ to leave
  // OpenFileDialog, and may still be reading an uploaded file.
  calls_.waitAll();
  std::lock_guard lock(dialogMutex_);
  for (auto* folder : {&uploads_, &openingFolder_}) {
    if (!*folder) continue;
    // With an error code, a folder that cannot be removed raises no exception, which matters
    // because the destructor runs this too.
    std::error_code ec;
    std::filesystem::remove_all(**folder, ec);
    folder->reset();
  }
}

void BrowserShell::Quit() {
  // Only the first caller does the work; serve and the destructor call this again after a stop
  // that was asked for.
  if (stopping_.exchange(true)) return;
  {
    // OpenFileDialog checks stopping_ under this same lock before it adds a request. So a request
    // is either already in the map and answered here, or is never added.
    std::lock_guard lock(dialogMutex_);
    for (auto& [id, request] : dialogs_) {
      if (!request.answer) request.answer = "";
    }
    dialogAnswered_.notify_all();
  }
  events_.stop();
  // stopping_ changes outside stopMutex_. Taking the mutex before notifying ensures that the
  // stopper thread is either already asleep and gets woken, or has yet to check and sees the new
  // value.
  std::lock_guard lock(stopMutex_);
  stopRequested_.notify_all();
}

void BrowserShell::EmitEvent(std::string_view name, std::optional<std::string> payloadJson) {
  auto payload = eventPayloadJson(payloadJson);
  if (!payload) {
    log_.Error("Event " + std::string(name) + " dropped: " + payload.error().message);
    return;
  }
  events_.publish(HubEvent{std::string(name), std::move(*payload)});
}

// Blocks the calling thread until there is an answer. Empty text means that the user cancelled or
// the program is stopping.
Result<std::string> BrowserShell::OpenFileDialog(const OpenFileDialogOptions& options) {
  int id = 0;
  {
    std::lock_guard lock(dialogMutex_);
    if (stopping_) return std::string();
    id = nextDialog_++;
    // Stored before the event goes out, because a page may answer at once and handleFile refuses
    // an id that is not in the map.
    dialogs_[id] = DialogRequest{options.Title, callingPage, std::nullopt};
  }
  events_.publish(openFileEvent(id, options.Title, callingPage));
  std::unique_lock lock(dialogMutex_);
  // All dialogs share one condition variable, so each woken thread checks its own entry. Only this
  // method erases the entry, so it is still there after the wait.
  dialogAnswered_.wait(lock, [&] { return dialogs_[id].answer.has_value(); });
  std::string answer = std::move(*dialogs_[id].answer);
  dialogs_.erase(id);
  lock.unlock();
  events_.publish(HubEvent{"quorvel:fileDialogClosed", Json{{"id", id}}.dump()});
  return answer;
}

void BrowserShell::answerDialog(int id, std::string answer) {
  std::lock_guard lock(dialogMutex_);
  auto it = dialogs_.find(id);
  // The first answer wins: a cancel, an upload and Quit may meet, and the later ones change
  // nothing.
  if (it == dialogs_.end() || it->second.answer) return;
  it->second.answer = std::move(answer);
  dialogAnswered_.notify_all();
}

// Takes no lock itself: handleFile already holds dialogMutex_, and one thread cannot lock a
// std::mutex twice.
Result<std::filesystem::path> BrowserShell::uploadFolder() {
  // Under dialogMutex_.
  if (!uploads_) {
    auto folder = platform::createPrivateTempFolder("quorvel-files");
    if (!folder) return std::unexpected(folder.error());
    uploads_ = *folder;
  }
  return *uploads_;
}

// Matches method and path exactly, and sets the body limit by route. An unknown API path or a
// method other than GET gets 404 before the token is looked at.
http::Admission BrowserShell::admit(const http::Request& head) const {
  http::Admission admission;
  const bool api = head.path.starts_with("/api/");
  std::size_t maxBody = 0;
  if (head.method == "POST" && head.path == "/api/call") {
    maxBody = maxCallBody;
  } else if (head.method == "GET" && head.path == "/api/events") {
    maxBody = 0;
  } else if (head.method == "POST" && head.path == "/api/file") {
    maxBody = maxUpload;
  } else if (head.method == "POST" && head.path == "/api/file/cancel") {
    maxBody = maxSmallBody;
  } else if (api || head.method != "GET") {
    admission.refusal = errorAnswer(404, "not found");
    return admission;
  } else {
    // No token is asked for here, since the browser must load the page before its script can read
    // the token from the address fragment.
    return admission;  // an interface file
  }
  std::string_view given = head.header("x-quorvel-token");
  if (given.empty()) given = head.param("token");
  // The time taken does not depend on how many leading characters match, so it tells nothing about
  // the token.
  if (!platform::constantTimeEqual(given, token_)) {
    admission.refusal = errorAnswer(403, "forbidden");
    return admission;
  }
  admission.trusted = true;
  admission.maxBody = maxBody;
  return admission;
}

// Routes by path alone, relying on admit for the method and the token. A new API route therefore
// has to be added in both places.
void BrowserShell::handle(const http::Request& request, http::Response& response) {
  if (request.path == "/api/call") return handleCall(request, response);
  if (request.path == "/api/events") return handleEvents(request, response);
  if (request.path == "/api/file") return handleFile(request, response, false);
  if (request.path == "/api/file/cancel") return handleFile(request, response, true);
  handleStatic(request, response);
}

void BrowserShell::handleCall(const http::Request& request, http::Response& response) {
  if (!jsonDepthWithin(request.body)) return answerError(response, 400, "request body is nested too deeply");
  auto body = parseJson(request.body);
  if (!body) return answerError(response, 400, "request body is not JSON: " + body.error().message);
  if (!body->is_object() || !body->contains("method") || !(*body)["method"].is_string()) {
    return answerError(response, 400, "request body must be {\"method\": NAME, \"args\": [...]}");
  }
  std::string method = (*body)["method"].get<std::string>();
  // Missing arguments count as none: {"method":"X"} runs X with an empty list.
  Json args = body->value("args", Json::array());
  if (!args.is_array()) return answerError(response, 400, "args must be a list of values");

  // The call runs on a thread of its own; this request thread waits for it, or gives up once the
  // program is stopping.
  auto outcome = std::make_shared<std::promise<Result<std::string>>>();
  auto future = outcome->get_future();
  // The thread may outlive this request, when the loop below gives up. It therefore owns copies of
  // what it needs and shares the promise, which stays valid for set_value.
  calls_.start([this, outcome, method, args = args.dump(), page = pageName(request.header("x-quorvel-page"))] {
    // Set on the call's own thread, because OpenFileDialog reads it there when the operation asks
    // for a file.
    callingPage = page;
    outcome->set_value(callWithJsonArguments(app_, method, args));
  });
  while (future.wait_for(stopCheckInterval) != std::future_status::ready) {
    if (stopping_) return answerError(response, 503, "quorvel is stopping");
  }
  auto result = future.get();
  if (result) {
    // The result is already JSON text and goes in without quotes: 42 gives {"result":42}.
    answerJson(response, 200, "{\"result\":" + *result + "}");
  } else {
    // An operation that fails still answers 200; the page tells failure by the "error" key. Status
    // 400 is for malformed requests.
    answerError(response, 200, result.error().message);
  }
}

void BrowserShell::handleEvents(const http::Request&, http::Response& response) {
  // Collects the requests still waiting, so that a page connecting late, or again, also learns of
  // them.
  std::vector<HubEvent> open;
  {
    std::lock_guard lock(dialogMutex_);
    for (const auto& [id, dialog] : dialogs_) {
      if (!dialog.answer) open.push_back(openFileEvent(id, dialog.title, dialog.page));
    }
  }
  auto stream = events_.connect(std::move(open));
  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back("X-Accel-Buffering", "no");
  response.contentType = "text/event-stream";
  // The stream's end (the page gone, too slow to take events, or the program stopping) is seen by
  // the guard, which leaves the hub.
  auto leave = std::shared_ptr<void>(nullptr, [this, stream](void*) { events_.disconnect(stream); });
  // The lambda's copy of leave keeps the stream connected; the deleter runs when the last copy
  // goes, even though the pointer is null. Each run ends with one write, or with false once the
  // stream has ended or the program is stopping.
  response.stream = [this, stream, leave](const http::Write& write) {
    auto deadline = std::chrono::steady_clock::now() + keepAliveInterval;
    for (;;) {
      auto events = stream->next(stopCheckInterval * 5);
      if (!events || stopping_) return false;
      if (!events->empty()) {
        std::string text;
        for (const auto& event : *events) text += serverSentEvent(event);
        return write(text);
      }
      // A line starting with a colon is a comment in Server-Sent Events, so the page sees no
      // event. With waits of 5 x 200 ms, it goes out after roughly 15 to 16 quiet seconds.
      if (std::chrono::steady_clock::now() >= deadline) return write(": keep-alive\n\n");
    }
  };
}

void BrowserShell::handleFile(const http::Request& request, http::Response& response, bool cancelled) {
  int id = 0;
  try {
    // stoi throws for text without a leading number and for a number too large for int; both end
    // as 400.
    id = std::stoi(std::string(request.param("id")));
  } catch (...) {
    return answerError(response, 400, "missing or invalid id");
  }
  {
    std::lock_guard lock(dialogMutex_);
    auto it = dialogs_.find(id);
    if (it == dialogs_.end() || it->second.answer) return answerError(response, 404, "no such file request");
  }
  if (cancelled) {
    answerDialog(id, "");
    return answerJson(response, 200, "{\"result\":null}");
  }
  std::filesystem::path path;
  {
    std::lock_guard lock(dialogMutex_);
    auto folder = uploadFolder();
    if (!folder) return answerError(response, 500, "cannot keep the file: " + folder.error().message);
    // One folder per request keeps equal names apart: "3/report.pdf" and "4/report.pdf" can exist
    // together.
    auto requestFolder = *folder / std::to_string(id);
    auto made = platform::createPrivateDirectory(requestFolder);
    if (!made) return answerError(response, 500, "cannot keep the file: " + made.error().message);
    path = requestFolder / safeFileName(request.param("name"));
  }
  // Written after the lock is released, so that a large upload does not hold up other dialogs.
  auto written = platform::replaceFileAtomically(path, request.body);
  if (!written) return answerError(response, 500, "cannot keep the file: " + written.error().message);
  // Comes after the write, because the answer wakes the call, which may open the path at once.
  answerDialog(id, path.string());
  answerJson(response, 200, "{\"result\":null}");
}

void BrowserShell::handleStatic(const http::Request& request, http::Response& response) {
  // An empty lookup function counts as finding nothing, so the answer is 404.
  const EmbeddedFile* file = files_ ? files_(request.path) : nullptr;
  if (file == nullptr) return answerError(response, 404, "not found");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.contentType = std::string(file->mimeType);
  response.body.assign(file->bytes.data(), file->bytes.size());
}

}  // namespace quorvel::shell
