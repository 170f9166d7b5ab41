// The real secure browser under a virtual display, driven over its control link as the main
// program drives it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "common/logging.hpp"
#include "common/settings.hpp"
#include "page_script/page_script.hpp"
#include "securebrowser/live_client.hpp"
#include "sites/url.hpp"
#include "support/link_peer.hpp"
#include "support/temp_home.hpp"

extern char** environ;

namespace quorvel {
namespace {

using namespace quorvel::protocol;
using namespace std::chrono_literals;
using securebrowser::ClientEvents;

// Queues what the link delivers, for the test to take one by one.
class MessageQueue final : public ClientEvents {
 public:
  void OnClientClose(const Error& error) override { OnClientError(error); }
  void OnClientError(const Error& error) override {
    std::lock_guard lock(mutex_);
    errors.push_back(error.message);
  }
  void OnClientErrorMessageReceived(const Message&) override {}
  void OnClientMessageReceived(const Message& message) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
    arrived_.notify_all();
  }

  // Every message up to and including the first that passes the test; empty when none comes in time.
  std::vector<Message> until(std::function<bool(const Message&)> wanted, std::chrono::seconds timeout = 20s) {
    std::unique_lock lock(mutex_);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<Message> seen;
    while (true) {
      while (!messages_.empty()) {
        seen.push_back(std::move(messages_.front()));
        messages_.pop_front();
        if (wanted(seen.back())) return seen;
      }
      if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && messages_.empty()) return {};
    }
  }

  // The next message with that op code (earlier others are skipped), if it comes in time.
  std::optional<Message> next(std::uint64_t opCode, std::function<bool(const Message&)> wanted = nullptr,
                              std::chrono::seconds timeout = 20s) {
    std::unique_lock lock(mutex_);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      while (!messages_.empty()) {
        Message m = std::move(messages_.front());
        messages_.pop_front();
        if (m.OpCode == opCode && (!wanted || wanted(m))) return m;
      }
      if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && messages_.empty()) return std::nullopt;
    }
  }

  std::vector<std::string> errors;

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Message> messages_;
};

// Tests for page events of one type, and for alerts whose message starts with a text.
std::function<bool(const Message&)> isEvent(const char* type) {
  return [type](const Message& m) { return m.OpCode == OpCodeJavascriptEvent && m.Arguments.value("eventType", "") == type; };
}
std::function<bool(const Message&)> isAlert(const std::string& start) {
  return [start](const Message& m) {
    return isEvent("onAlert")(m) && m.Arguments["eventArguments"].value("message", "").starts_with(start);
  };
}
std::function<bool(const Message&)> isRefusalOf(const std::string& url) {
  return [url](const Message& m) {
    return isEvent("onNavigationRefused")(m) && m.Arguments["eventArguments"].value("url", "") == url;
  };
}
std::function<bool(const Message&)> isLoadOf(const std::string& location) {
  return [location](const Message& m) {
    return m.OpCode == OpCodeNavigateResponse && m.Arguments.value("location", "") == location;
  };
}

std::uint16_t freePort() {
  quorvel::testing::LinkListener listener;
  return listener.port();
}

// Starts a program with the given environment additions; returns its process id.
pid_t startProgram(const std::string& path, const std::vector<std::string>& extraEnvironment,
                   const std::vector<std::string>& arguments, int stdoutFd = -1) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{path};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  pid_t pid = -1;
  int failed = posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

pid_t startBrowser(const std::vector<std::string>& extraEnvironment, const std::vector<std::string>& arguments = {},
                   int stdoutFd = -1) {
  return startProgram(QUORVEL_SECURE_BROWSER_PATH, extraEnvironment, arguments, stdoutFd);
}

// Runs the program with its standard output on a pipe and returns the first line it prints.
std::string firstLineOf(pid_t& pid, const std::string& path, const std::vector<std::string>& arguments) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid = startProgram(path, {}, arguments, fds[1]);
  close(fds[1]);
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(fds[0]);
  return line;
}

// The exit status, or -1 when the process has not ended in time.
int waitForExit(pid_t pid, std::chrono::seconds timeout = 30s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

class SecureBrowserWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This process's own logging must not read (and so create) the settings the browser is
    // checked not to touch.
    auto options = logging::LogManager::processOptions();
    options.diagnosticsAtStart = [] { return false; };
    logging::SetGlobalLogManagerOptions(std::move(options));
    // The stand-in eVoucher site prints its port first.
    const std::string printed = firstLineOf(sitePid, "node", {QUORVEL_EVOUCHER_SITE, "--port", "0"});
    ASSERT_FALSE(printed.empty()) << "the stand-in site did not start";
    sitePort = std::stoi(printed);
    site = fmt::format("http://127.0.0.1:{}/CJA_pam_prod/CJAeVoucher", sitePort);
    port = freePort();
    auto made = NewLinkSecret();
    ASSERT_TRUE(made);
    secret = *made;
  }
  void TearDown() override {
    if (sitePid > 0) {
      kill(sitePid, SIGTERM);
      waitpid(sitePid, nullptr, 0);
    }
    if (pid > 0 && waitForExit(pid, 0s) == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  std::vector<std::string> environment() const {
    return {fmt::format("{}={}", kLinkSecretVariable, secret), fmt::format("{}={}", kPortVariable, port)};
  }

  // The stand-in site becomes the user's district court, as the main program stores it.
  void chooseSiteAsCourt() {
    UserSettings settings;
    settings.DistrictCourt = Court{"district-court", "Stand-in district court", site};
    ASSERT_TRUE(WriteUserSettings(settings));
  }

  // Starts the program and connects a client to it.
  std::unique_ptr<securebrowser::LiveClient> startAndConnect(MessageQueue& events) {
    pid = startBrowser(environment());
    EXPECT_GT(pid, 0);
    auto client = securebrowser::NewLiveClient(port, secret, &events);
    EXPECT_TRUE(client) << client.error().message;
    if (!client) return nullptr;
    (*client)->Start();
    return std::move(*client);
  }

  // The same site under a host that is not the court's.
  std::string otherHost(std::string_view path) const {
    return fmt::format("http://localhost:{}/CJA_pam_prod/CJAeVoucher{}", sitePort, path);
  }

  quorvel::testing::TempHome home;
  pid_t sitePid = -1;
  int sitePort = 0;
  std::string site;  // the stand-in site's base address on 127.0.0.1
  std::uint16_t port = 0;
  std::string secret;
  pid_t pid = -1;
};

TEST_F(SecureBrowserWindowTest, DrivenOverTheLinkFromNavigationToShutdown) {
  chooseSiteAsCourt();
  const std::string settingsBefore = quorvel::testing::readFile(home.settingsFile("user"));
  pid = startBrowser(environment());
  ASSERT_GT(pid, 0);
  MessageQueue events;
  auto client = securebrowser::NewLiveClient(port, secret, &events);
  ASSERT_TRUE(client) << client.error().message;
  (*client)->Start();

  // A second program on the same port cannot listen and ends with status 1.
  pid_t second = startBrowser(environment());
  ASSERT_GT(second, 0);
  EXPECT_EQ(waitForExit(second), 1);

  // A connection without the secret is closed and hears none of what follows; garbage and a
  // hundred dropped connections leave the real client served.
  quorvel::testing::LinkPeer stranger;
  ASSERT_TRUE(stranger.connect(port));
  ASSERT_TRUE(stranger.send({ChannelInput, OpCodeShowRequest, Json::object()}));
  EXPECT_TRUE(stranger.closedByPeer());
  for (int i = 0; i < 100; ++i) {
    quorvel::testing::LinkPeer dropped;
    ASSERT_TRUE(dropped.connect(port));
    if (i % 10 == 0) dropped.sendRaw(std::string("\xFF\xFF\xFF\xFF\xFF\xFFgarbage", 13));
  }

  // The home page sends a visitor without a session to the log-on page.
  const std::string url = site + "/Logon.aspx";
  (*client)->Navigate(site + "/Pages/Home.aspx");
  auto content = events.next(OpCodeJavascriptEvent, isEvent("onContentLoaded"));
  ASSERT_TRUE(content);
  EXPECT_EQ(content->Arguments["eventArguments"].value("location", ""), url);
  auto loaded = events.next(OpCodeNavigateResponse);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Arguments, (Json{{"location", url}, {"readyState", "complete"}}));

  // The page's alerts come back as page events.
  (*client)->Evaluate("alert('page says hello')");
  auto alert = events.next(OpCodeJavascriptEvent, isEvent("onAlert"));
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->Arguments, (Json{{"eventType", "onAlert"}, {"eventArguments", {{"message", "page says hello"}}}}));

  // The page sees the window become visible (it was hidden since start), then hidden again. The
  // page reports through its alerts: only the page script can call the host.
  auto visibility = [&](const char* wanted) {
    (*client)->Evaluate(fmt::format(
        "(function poll(n) {{ if (document.visibilityState === '{0}' || n === 0) {{"
        " alert('visibility ' + document.visibilityState); }}"
        " else {{ setTimeout(function () {{ poll(n - 1); }}, 100); }} }})(50)",
        wanted));
    auto reported = events.next(OpCodeJavascriptEvent, isAlert("visibility "));
    return reported ? reported->Arguments["eventArguments"].value("message", "").substr(11) : std::string("nothing");
  };
  EXPECT_EQ(visibility("hidden"), "hidden");
  (*client)->Show();
  EXPECT_TRUE(events.next(OpCodeShowResponse));
  EXPECT_EQ(visibility("visible"), "visible");
  (*client)->Hide();
  EXPECT_TRUE(events.next(OpCodeHideResponse));
  EXPECT_EQ(visibility("hidden"), "hidden");

  // Work handed to the window thread from two connections at once runs once each.
  {
    MessageQueue otherEvents;
    auto other = securebrowser::NewLiveClient(port, secret, &otherEvents);
    ASSERT_TRUE(other) << other.error().message;
    (*other)->Start();
    auto sendMany = [](securebrowser::LiveClient& sender, int first) {
      for (int i = first; i < first + 50; ++i) {
        sender.Evaluate(fmt::format("alert('count {}')", i));
      }
    };
    std::thread a([&] { sendMany(**client, 0); });
    std::thread b([&] { sendMany(**other, 50); });
    a.join();
    b.join();
    std::set<int> seen;
    for (int n = 0; n < 100; ++n) {
      auto counted = events.next(OpCodeJavascriptEvent, isAlert("count "));
      ASSERT_TRUE(counted) << "after " << n << " events";
      seen.insert(std::stoi(counted->Arguments["eventArguments"].value("message", "").substr(6)));
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_FALSE(events.next(OpCodeJavascriptEvent, isAlert("count "), 1s));
    (*other)->Stop();
  }

  (*client)->Evaluate("quorvel_getStatus()");
  auto status = events.next(OpCodeJavascriptEvent, isEvent("onStatus"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Arguments, (Json{{"eventType", "onStatus"}, {"eventArguments", {{"location", url}}}}));
  (*client)->Status();
  EXPECT_TRUE(events.next(OpCodeJavascriptEvent, [](const Message& m) {
    return m.Arguments.value("eventType", "") == "onStatus";
  }));

  (*client)->Shutdown();
  EXPECT_TRUE(events.next(OpCodeShutdownResponse));
  (*client)->Stop();
  EXPECT_EQ(waitForExit(pid), 0);
  pid = -1;
  EXPECT_TRUE(events.errors.empty());
  // The program never changed the main program's settings nor made any file beside them.
  EXPECT_EQ(quorvel::testing::readFile(home.settingsFile("user")), settingsBefore);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.settingsDir()), {}), 1);
}

TEST_F(SecureBrowserWindowTest, LoadsNothingOutsideTheCourtsSites) {
  chooseSiteAsCourt();
  MessageQueue events;
  auto client = startAndConnect(events);
  ASSERT_TRUE(client);
  const std::string start = site + "/Logon.aspx";
  client->Navigate(start);
  ASSERT_TRUE(events.next(OpCodeNavigateResponse, isLoadOf(start)));

  // Asked for by the main program: refused before anything is loaded or run.
  const std::vector<std::string> refusedAddresses = {
      "file:///etc/hostname", "javascript:alert('ran')", otherHost("/Logon.aspx"), "https://evil.example/Logon.aspx",
      "data:text/html,<script>alert('ran')</script>"};
  for (const auto& address : refusedAddresses) {
    client->Navigate(address);
    auto refused = events.next(OpCodeJavascriptEvent, isRefusalOf(address));
    ASSERT_TRUE(refused) << address;
    EXPECT_FALSE(refused->Arguments["eventArguments"].value("reason", "").empty()) << address;
  }

  // Asked for by the site's pages: a redirect to another host, and a page moving itself there.
  const std::string redirected = otherHost("/Logon.aspx?by=redirect");
  client->Navigate(fmt::format("http://127.0.0.1:{}/__redirect?{}", sitePort,
                               sites::encodeQuery({{"to", redirected}})));
  EXPECT_TRUE(events.next(OpCodeJavascriptEvent, isRefusalOf(redirected)));
  const std::string moved = otherHost("/Logon.aspx?by=page");
  client->Evaluate(fmt::format("window.location.href = '{}'", moved));
  EXPECT_TRUE(events.next(OpCodeJavascriptEvent, isRefusalOf(moved)));

  // Nothing of that loaded or ran: the next page loaded is the next one asked for.
  const std::string after = site + "/Logon.aspx?after=1";
  client->Navigate(after);
  auto seen = events.until(isLoadOf(after));
  ASSERT_FALSE(seen.empty());
  for (const auto& m : seen) {
    EXPECT_FALSE(m.OpCode == OpCodeNavigateResponse && !isLoadOf(after)(m)) << m.Arguments.dump();
    EXPECT_FALSE(isAlert("ran")(m));
  }
  client->Status();
  auto status = events.next(OpCodeJavascriptEvent, isEvent("onStatus"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Arguments["eventArguments"].value("location", ""), after);
}

TEST_F(SecureBrowserWindowTest, FramesOfAPageCannotReachTheMainProgram) {
  chooseSiteAsCourt();
  MessageQueue events;
  auto client = startAndConnect(events);
  ASSERT_TRUE(client);
  const std::string start = site + "/Logon.aspx";
  client->Navigate(start);
  ASSERT_TRUE(events.next(OpCodeNavigateResponse, isLoadOf(start)));

  // A frame of another host is not loaded at all.
  const std::string framed = otherHost("/Logon.aspx?in=frame");
  client->Evaluate(fmt::format(
      "var f = document.createElement('iframe'); f.src = '{}'; document.body.appendChild(f);", framed));
  EXPECT_TRUE(events.next(OpCodeJavascriptEvent, isRefusalOf(framed)));

  // An opaque frame posts a completed line straight to the host's message channel, as the webview
  // library's own calls are shaped, without the key and with a guessed one; then tells the page.
  const std::string frameScript =
      "try {"
      " var call = {id: 'frame-1', method: 'quorvel_onEvent', params: [{eventType: 'onServiceAdded',"
      " arguments: {event: {command: 'ADDNEWROW'}}}]};"
      " window.webkit.messageHandlers.__webview__.postMessage(JSON.stringify(call));"
      " call.id = 'frame-2'; call.params[0].key = '0123456789abcdef0123456789abcdef';"
      " window.webkit.messageHandlers.__webview__.postMessage(JSON.stringify(call));"
      " parent.postMessage('posted', '*');"
      "} catch (e) { parent.postMessage('failed: ' + e, '*'); }";
  client->Evaluate(fmt::format(
      "window.addEventListener('message', function (e) {{ alert('frame ' + e.data); }});"
      "var s = document.createElement('iframe'); s.setAttribute('sandbox', 'allow-scripts');"
      "s.srcdoc = {}; document.body.appendChild(s);",
      Json("<script>" + frameScript + "</script>").dump()));
  auto seen = events.until(isAlert("frame "));
  ASSERT_FALSE(seen.empty()) << "the frame never answered";
  // The page's own reports still arrive; the frame's never.
  EXPECT_EQ(seen.back().Arguments["eventArguments"].value("message", ""), "frame posted");
  for (const auto& m : seen) EXPECT_FALSE(isEvent("onServiceAdded")(m)) << m.Arguments.dump();
  client->Status();
  seen = events.until(isEvent("onStatus"));
  ASSERT_FALSE(seen.empty());
  for (const auto& m : seen) EXPECT_FALSE(isEvent("onServiceAdded")(m)) << m.Arguments.dump();
}

TEST_F(SecureBrowserWindowTest, CourtChosenWhileRunningCountsAndNoSettingsAreMade) {
  MessageQueue events;
  auto client = startAndConnect(events);
  ASSERT_TRUE(client);
  // No settings yet: the stand-in site is no court, and nothing is created by asking.
  const std::string start = site + "/Logon.aspx";
  client->Navigate(start);
  auto refused = events.next(OpCodeJavascriptEvent, isRefusalOf(start));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Arguments["eventArguments"].value("reason", ""), "host not allowed");
  EXPECT_FALSE(std::filesystem::exists(home.settingsDir()));

  chooseSiteAsCourt();
  client->Navigate(start);
  EXPECT_TRUE(events.next(OpCodeNavigateResponse, isLoadOf(start)));
}

TEST_F(SecureBrowserWindowTest, PrintsThePageScript) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid = startBrowser({}, {"--print-page-script"}, fds[1]);
  close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  EXPECT_EQ(waitForExit(pid), 0);
  pid = -1;
  // A run's key is never shown: the printed script carries zeros in its place.
  auto script = GetInitJs("00000000000000000000000000000000");
  ASSERT_TRUE(script);
  EXPECT_EQ(out, *script);
  EXPECT_NE(out.find("quorvel_onEvent"), std::string::npos);
}

}  // namespace
}  // namespace quorvel
