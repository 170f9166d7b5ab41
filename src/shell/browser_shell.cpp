#include "shell/browser_shell.hpp"

#include <httplib.h>

#include <chrono>
#include <future>
#include <thread>

#include "common/json_codec.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "platform/temp_folder.hpp"
#include "protocol/socket_stream.hpp"

namespace quorvel::shell {
namespace {

constexpr auto keepAliveInterval = std::chrono::seconds(15);
constexpr auto stopCheckInterval = std::chrono::milliseconds(200);

void answerJson(httplib::Response& response, int status, const std::string& json) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  response.set_content(json, "application/json");
}

void answerError(httplib::Response& response, int status, std::string_view text) {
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
    if (c >= 0x20 && c != 0x7f) clean += static_cast<char>(c);
  }
  if (clean.empty() || clean == "." || clean == "..") clean = "file";
  if (clean.size() > 200) clean.erase(0, clean.size() - 200);
  return clean;
}

}  // namespace

BrowserShell::BrowserShell(App& app, logging::ShellLogger logger, FileLookup files)
    : app_(app), log_(logger), files_(std::move(files)), server_(std::make_unique<httplib::Server>()) {}

BrowserShell::~BrowserShell() {
  Quit();
  finish();
}

Result<void> BrowserShell::listen(std::uint16_t port) {
  auto token = randomToken();
  if (!token) return std::unexpected(token.error());
  token_ = std::move(*token);
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  server_->set_payload_max_length(maxUpload);
  server_->set_tcp_nodelay(true);
  // The port is this program's alone while it listens (the library's own options would let a
  // second program listen on it too and take part of the connections).
  server_->set_socket_options([](socket_t socket) { (void)protocol::makePortExclusive(socket); });
  routes();
  if (port == 0) {
    int bound = server_->bind_to_any_port("127.0.0.1");
    if (bound <= 0) return fail("cannot listen on 127.0.0.1");
    port_ = static_cast<std::uint16_t>(bound);
  } else {
    if (!server_->bind_to_port("127.0.0.1", port)) {
      return fail("cannot listen on 127.0.0.1:{}: the port is in use by another program, or not allowed", port);
    }
    port_ = port;
  }
  return {};
}

std::string BrowserShell::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/#token=" + token_;
}

Result<void> BrowserShell::serve() {
  log_.Info("Browser mode serving on 127.0.0.1:" + std::to_string(port_));
  // The server can only be stopped once it runs; this thread stops it as soon as both hold.
  std::thread stopper([this] {
    std::unique_lock lock(stopMutex_);
    stopRequested_.wait(lock, [this] { return stopping_.load() || serveEnded_; });
    lock.unlock();
    while (!serveEnded_) {
      if (server_->is_running()) server_->stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  bool served = server_->listen_after_bind();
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
  calls_.waitAll();
  std::lock_guard lock(dialogMutex_);
  if (uploads_) {
    std::error_code ec;
    std::filesystem::remove_all(*uploads_, ec);
    uploads_.reset();
  }
}

void BrowserShell::Quit() {
  if (stopping_.exchange(true)) return;
  {
    std::lock_guard lock(dialogMutex_);
    for (auto& [id, request] : dialogs_) {
      if (!request.answer) request.answer = "";
    }
    dialogAnswered_.notify_all();
  }
  events_.stop();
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

Result<std::string> BrowserShell::OpenFileDialog(const OpenFileDialogOptions& options) {
  int id = 0;
  {
    std::lock_guard lock(dialogMutex_);
    if (stopping_) return std::string();
    id = nextDialog_++;
    dialogs_[id] = DialogRequest{options.Title, std::nullopt};
  }
  events_.publish(HubEvent{"quorvel:openFile", Json{{"id", id}, {"title", options.Title}}.dump()});
  std::unique_lock lock(dialogMutex_);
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
  if (it == dialogs_.end() || it->second.answer) return;
  it->second.answer = std::move(answer);
  dialogAnswered_.notify_all();
}

Result<std::filesystem::path> BrowserShell::uploadFolder() {
  // Under dialogMutex_.
  if (!uploads_) {
    auto folder = platform::createPrivateTempFolder("quorvel-files");
    if (!folder) return std::unexpected(folder.error());
    uploads_ = *folder;
  }
  return *uploads_;
}

bool BrowserShell::authorised(const httplib::Request& request, httplib::Response& response) const {
  std::string given = request.get_header_value("X-Quorvel-Token");
  if (given.empty()) given = request.get_param_value("token");
  bool ok = platform::constantTimeEqual(given, token_);
  if (!ok) answerError(response, 403, "forbidden");
  return ok;
}

void BrowserShell::routes() {
  server_->Post("/api/call", [this](const httplib::Request& q, httplib::Response& r) { handleCall(q, r); });
  server_->Get("/api/events", [this](const httplib::Request& q, httplib::Response& r) { handleEvents(q, r); });
  server_->Post("/api/file", [this](const httplib::Request& q, httplib::Response& r) { handleFile(q, r, false); });
  server_->Post("/api/file/cancel",
                [this](const httplib::Request& q, httplib::Response& r) { handleFile(q, r, true); });
  server_->Get(".*", [this](const httplib::Request& q, httplib::Response& r) { handleStatic(q, r); });
  // What the routes above leave unanswered: other methods and paths, and bodies over the limit.
  server_->set_error_handler([](const httplib::Request&, httplib::Response& r) {
    if (!r.body.empty()) return;
    if (r.status == 413) return answerError(r, 400, "request body too large");
    answerError(r, r.status, r.status == 404 ? "not found" : "bad request");
  });
}

void BrowserShell::handleCall(const httplib::Request& request, httplib::Response& response) {
  if (!authorised(request, response)) return;
  if (request.body.size() > maxCallBody) return answerError(response, 400, "request body too large");
  if (!jsonDepthWithin(request.body)) return answerError(response, 400, "request body is nested too deeply");
  auto body = parseJson(request.body);
  if (!body) return answerError(response, 400, "request body is not JSON: " + body.error().message);
  if (!body->is_object() || !body->contains("method") || !(*body)["method"].is_string()) {
    return answerError(response, 400, "request body must be {\"method\": NAME, \"args\": [...]}");
  }
  std::string method = (*body)["method"].get<std::string>();
  Json args = body->value("args", Json::array());
  if (!args.is_array()) return answerError(response, 400, "args must be a list of values");

  // The call runs on a thread of its own; this request thread waits for it, or gives up once the
  // program is stopping.
  auto outcome = std::make_shared<std::promise<Result<std::string>>>();
  auto future = outcome->get_future();
  calls_.start([this, outcome, method, args = args.dump()] {
    outcome->set_value(callWithJsonArguments(app_, method, args));
  });
  while (future.wait_for(stopCheckInterval) != std::future_status::ready) {
    if (stopping_) return answerError(response, 503, "quorvel is stopping");
  }
  auto result = future.get();
  if (result) {
    answerJson(response, 200, "{\"result\":" + *result + "}");
  } else {
    answerError(response, 200, result.error().message);
  }
}

void BrowserShell::handleEvents(const httplib::Request& request, httplib::Response& response) {
  if (!authorised(request, response)) return;
  std::vector<HubEvent> open;
  {
    std::lock_guard lock(dialogMutex_);
    for (const auto& [id, dialog] : dialogs_) {
      if (!dialog.answer) open.push_back({"quorvel:openFile", Json{{"id", id}, {"title", dialog.title}}.dump()});
    }
  }
  auto stream = events_.connect(std::move(open));
  response.set_header("Cache-Control", "no-store");
  response.set_header("X-Accel-Buffering", "no");
  response.set_chunked_content_provider(
      "text/event-stream",
      [this, stream](std::size_t, httplib::DataSink& sink) {
        auto deadline = std::chrono::steady_clock::now() + keepAliveInterval;
        for (;;) {
          auto events = stream->next(stopCheckInterval * 5);
          if (!events || stopping_) {
            sink.done();
            return false;
          }
          if (!sink.is_writable()) return false;
          if (!events->empty()) {
            std::string text;
            for (const auto& event : *events) text += serverSentEvent(event);
            return sink.write(text.data(), text.size());
          }
          if (std::chrono::steady_clock::now() >= deadline) {
            static constexpr std::string_view ping = ": keep-alive\n\n";
            return sink.write(ping.data(), ping.size());
          }
        }
      },
      [this, stream](bool) { events_.disconnect(stream); });
}

void BrowserShell::handleFile(const httplib::Request& request, httplib::Response& response, bool cancelled) {
  if (!authorised(request, response)) return;
  int id = 0;
  try {
    id = std::stoi(request.get_param_value("id"));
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
    auto requestFolder = *folder / std::to_string(id);
    auto made = platform::createPrivateDirectory(requestFolder);
    if (!made) return answerError(response, 500, "cannot keep the file: " + made.error().message);
    path = requestFolder / safeFileName(request.get_param_value("name"));
  }
  auto written = platform::replaceFileAtomically(path, request.body);
  if (!written) return answerError(response, 500, "cannot keep the file: " + written.error().message);
  answerDialog(id, path.string());
  answerJson(response, 200, "{\"result\":null}");
}

void BrowserShell::handleStatic(const httplib::Request& request, httplib::Response& response) {
  if (request.path.starts_with("/api/")) return answerError(response, 404, "not found");
  const EmbeddedFile* file = files_ ? files_(request.path) : nullptr;
  if (file == nullptr) return answerError(response, 404, "not found");
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_content(file->bytes.data(), file->bytes.size(), std::string(file->mimeType));
}

}  // namespace quorvel::shell
