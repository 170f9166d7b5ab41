// Browser mode: the interface and the operations of App over HTTP on 127.0.0.1, for users without
// a display and for browser tests.
//
// Every request under /api/ needs the run's token (64 hex digits of system randomness), sent in the
// header X-Quorvel-Token or, for the event stream (EventSource cannot set headers), in the query
// parameter `token`; without it the answer is 403 and nothing is done (the request's body is not
// even read: see http_server.hpp for the bounds on every request). The token reaches the page
// in the fragment of the printed address (http://127.0.0.1:PORT/#token=...), which browsers never
// send to the server; the page keeps it for the tab's session. Other paths serve the built-in
// interface files.
//
//   POST /api/call          {"method": NAME, "args": [...]} -> {"result": ...} or {"error": TEXT};
//                           the header X-Quorvel-Page may name the page that calls
//   GET  /api/events        Server-Sent Events, each {"name": ..., "payload": ...}
//   POST /api/file?id=N&name=FILE   the body is the chosen file's content
//   POST /api/file/cancel?id=N      the user cancelled
//
// Open-file dialog: `OpenFileDialog` publishes the event "quorvel:openFile" {"id", "title", "page"}
// and blocks its call thread; "page" names the page whose call asked (absent when the call named
// none), and only that page shows the picker. The page lets the user choose a file and uploads it,
// and the file is written into this run's private (0700) temporary folder, whose path becomes the
// dialog's answer. A cancel answers empty text; a page that goes away cancels its own requests.
// "quorvel:fileDialogClosed" {"id"} tells every page that the request is settled. Requests still
// open are sent again to every page that connects later (a page whose event stream was broken
// connects again), and are answered empty when the program stops. The temporary folder is removed
// at the end of the run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/shell_context.hpp"
#include "common/logging.hpp"
#include "shell/call_bridge.hpp"
#include "shell/embedded_files.hpp"
#include "shell/event_hub.hpp"
#include "shell/http_server.hpp"

namespace quorvel::shell {

class BrowserShell final : public ShellContext {
 public:
  // Largest accepted body of a call, and of an uploaded file (a slip export may be tens of MB).
  // A longer declared body is refused (413) before any of it is read.
  static constexpr std::size_t maxCallBody = 8u << 20;
  static constexpr std::size_t maxUpload = 64u << 20;

  // The file to serve for a request path, or null (findInterfaceFile for the built-in interface).
  using FileLookup = std::function<const EmbeddedFile*(std::string_view path)>;

  BrowserShell(App& app, logging::ShellLogger logger, FileLookup files);
  ~BrowserShell() override;

  // Binds 127.0.0.1:port (0: any free port) and makes the token.
  Result<void> listen(std::uint16_t port);
  std::uint16_t port() const { return port_; }
  // The address to open: http://127.0.0.1:PORT/#token=TOKEN.
  std::string address() const;
  // A local page that forwards a web browser to the address, for opening the browser without the
  // token on any command line: written once, readable by the user alone (0600 in a 0700 folder of
  // the temporary folder), removed by finish.
  Result<std::filesystem::path> openingPage();

  // Serves until Quit; then answers open dialogs empty and ends the event streams. Does not call
  // App's hooks.
  Result<void> serve();
  // After serve: waits for calls still running and removes the temporary folder.
  void finish();

  void EmitEvent(std::string_view name, std::optional<std::string> payloadJson) override;
  Result<std::string> OpenFileDialog(const OpenFileDialogOptions& options) override;
  void Quit() override;

 private:
  struct DialogRequest {
    std::string title;
    std::string page;  // the page whose call asked, or empty
    std::optional<std::string> answer;
  };

  // Decides on a request from its head: the token, the route and the body it may have.
  http::Admission admit(const http::Request& head) const;
  void handle(const http::Request& request, http::Response& response);
  void handleCall(const http::Request& request, http::Response& response);
  void handleEvents(const http::Request& request, http::Response& response);
  void handleFile(const http::Request& request, http::Response& response, bool cancelled);
  void handleStatic(const http::Request& request, http::Response& response);
  void answerDialog(int id, std::string answer);
  Result<std::filesystem::path> uploadFolder();

  App& app_;
  logging::ShellLogger log_;
  FileLookup files_;
  std::unique_ptr<http::Server> server_;
  std::string token_;
  std::uint16_t port_ = 0;
  EventHub events_;
  CallThreads calls_;
  std::atomic<bool> stopping_{false};
  std::mutex stopMutex_;
  std::condition_variable stopRequested_;
  std::atomic<bool> serveEnded_{false};

  std::mutex dialogMutex_;
  std::condition_variable dialogAnswered_;
  int nextDialog_ = 1;
  std::map<int, DialogRequest> dialogs_;
  std::optional<std::filesystem::path> uploads_;
  std::optional<std::filesystem::path> openingFolder_;  // under dialogMutex_
};

}  // namespace quorvel::shell
