// QuorvelSecureBrowser: the window that shows the eVoucher site and obeys the main program over
// the local control link. Started by the main program, which passes the link secret in the
// environment; `--print-page-script` prints the page script (with a call key of zeros, as no
// window runs) and exits. Once it listens it tells the main program so, in one line on the standard
// output it was started with ("listening 127.0.0.1:PORT"); everything else this program writes to
// its standard output goes where its standard error goes.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "binding.hpp"
#include "browser_settings.hpp"
#include "common/logging.hpp"
#include "page_script/page_script.hpp"
#include "platform/child_process.hpp"
#include "platform/programs.hpp"
#ifdef _WIN32
#include "platform/webview_host.hpp"
#endif
#include "protocol/protocol.hpp"
#include "server.hpp"
#include "service.hpp"
#include "webview_window.hpp"

namespace qs = quorvel::securebrowser;
namespace protocol = quorvel::protocol;
using quorvel::logging::kv;

namespace {

// What --print-page-script renders in place of a run's call key.
constexpr const char* kPrintedCallKey = "00000000000000000000000000000000";

constexpr const char* kSplashPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html, body { height: 100%; margin: 0; }
body { display: flex; flex-direction: column; align-items: center; justify-content: center;
       font-family: sans-serif; -webkit-font-smoothing: antialiased; }
h1 { font-size: 24px; font-weight: normal; margin: 0 0 8px 0;
     background: linear-gradient(to right, #0b72ba, #0f9347);
     -webkit-background-clip: text; background-clip: text; color: transparent; }
h2 { font-size: 16px; font-weight: lighter; margin: 0; color: #444; }
</style></head>
<body><h1>Quorvel</h1><h2>Secure Browser</h2>
<script>window.addEventListener("load", function () {
  if (typeof window.quorvel_onSplashLoaded === "function") window.quorvel_onSplashLoaded();
});</script></body></html>)HTML";

// The secret the main program handed over; removed from the environment so that nothing this
// program starts inherits it.
std::string takeLinkSecret() {
  const char* given = std::getenv(protocol::kLinkSecretVariable);
  std::string secret = given != nullptr ? given : "";
#ifdef _WIN32
  _putenv_s(protocol::kLinkSecretVariable, "");
#else
  unsetenv(protocol::kLinkSecretVariable);
#endif
  return secret;
}

}  // namespace

int main(int argc, char** argv) {
  quorvel::platform::attachToParentConsole();
  if (argc > 1 && std::strcmp(argv[1], "--print-page-script") == 0) {
    auto script = quorvel::GetInitJs(kPrintedCallKey);
    if (!script) {
      std::fprintf(stderr, "%s\n", script.error().message.c_str());
      return 1;
    }
    std::fwrite(script->data(), 1, script->size(), stdout);
    return 0;
  }
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // Before anything is logged or started: the report to the main program is kept apart.
  quorvel::platform::takeParentChannel();

  std::string secret = takeLinkSecret();
  quorvel::logging::SetGlobalLogManagerOptions(qs::LogOptions());
  auto& log = quorvel::logging::GetLogger("Main");
  log.Info("####### Quorvel Started #######");

  auto port = protocol::LinkPortFromEnvironment();
  if (!port) {
    log.Error("invalid port", kv("err", port.error()));
    return 1;
  }
  if (secret.empty()) {
    // Nobody can prove an unknown secret: the program runs, but no client can drive it.
    log.Warn("no link secret was given; no client will be accepted");
    auto made = protocol::NewLinkSecret();
    if (!made) {
      log.Error("failed to make a link secret", kv("err", made.error()));
      return 1;
    }
    secret = std::move(*made);
  }

  // The key that the page script's reports carry; it never leaves this process but in the script.
  auto callKey = qs::NewCallKey();
  if (!callKey) {
    log.Error("failed to make a call key", kv("err", callKey.error()));
    return 1;
  }

  auto window = qs::NewWindow(QUORVEL_BROWSER_DEVELOPER_TOOLS != 0);
  if (!window) {
    log.Error("failed to create window", kv("err", window.error()));
#ifdef _WIN32
    // Started by the main program, which reports its exit; the user also learns what is missing.
    quorvel::platform::reportStartupFailure("Quorvel Secure Browser", quorvel::platform::windowUnavailableReason());
#endif
    return 1;
  }
  auto& wv = **window;
  auto script = quorvel::GetInitJs(*callKey);
  if (!script) {
    log.Error("failed to get the page script", kv("err", script.error()));
    return 1;
  }
  wv.SetTitle("Quorvel Secure Browser");
  wv.SetSize(600, 800, qs::Hint::HintFixed);

  // Requests are accepted only once the splash page has loaded: a navigation that reached the
  // view while the splash was still loading could be overtaken by it and lost. Until then
  // clients wait in the listener's queue.
  qs::Server* listening = nullptr;
  bool serving = false;
  auto startServing = [&] {
    if (serving || listening == nullptr) return;
    serving = true;
    log.Debug("starting server");
    listening->Start();
    log.Debug("server started");
  };
  auto splashBound = wv.Bind("quorvel_onSplashLoaded", qs::MakeBinding(std::function<void()>(startServing)));
  if (!splashBound) log.Error("quorvel_onSplashLoaded Bind failed", kv("err", splashBound.error()));
  wv.SetHtml(kSplashPage);
  wv.Hide();

  qs::SecureBrowserService service(wv, std::move(*callKey));
  // The page script takes the host's functions as each document starts, so it is registered after
  // every binding: the engines run the binding script and the page script in the order added.
  wv.Init(*script);
  auto server = qs::NewServer(*port, std::move(secret), &service);
  if (!server) {
    log.Error("failed to start server", kv("err", server.error()));
    wv.Destroy();
    return 1;
  }
  service.SetSender(server->get());
  listening = server->get();
  // The main program connects only once told that this program holds the port.
  if (auto told = quorvel::platform::reportToParent(protocol::ListeningReport((*server)->port()));
      !told) {
    log.Warn("could not tell the main program that the link listens", kv("err", told.error()));
  }
  // Without the splash's call (the binding failed) the server starts at once.
  if (!splashBound) startServing();
  log.Debug("running WebView");

  wv.Run();

  log.Debug("webview stopped. stopping server");
  service.SetSender(nullptr);
  (*server)->Stop();
  log.Debug("server stopped");
  log.Info("####### Quorvel Stopped #######");
  wv.Destroy();
  return 0;
}
