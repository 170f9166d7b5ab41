// The update operations of App: the check against the stand-in service (network settings pointing
// at it) and the start of a stand-in updater.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/operations.hpp"
#include "fixtures/vendor-service/vendor_service.hpp"
#include "support/temp_home.hpp"
#include "unit/updates/support.hpp"
#include "updates/over_the_air_update.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::LogCapture;
using testing::TempHome;
using testing::TrustStandIn;
using testing::VendorServiceStandIn;

// Runs the update operations of App from end to end. A check goes from GetLatestVersionAbove
// through the stored network settings to a local service; an installation goes through
// OverTheAirUpdate to a shell script that takes the updater's place. UpdateCheck stores the
// settings before each test, and Install hands App a shell that counts quits and reads the
// script's arguments from a file. Log and output captures see only what happens while they live,
// so they are made before the call they watch.
const std::string kSecret = "AppTestSharedSecretQwErTy0987654321";

// For "3.4" this gives a "lux" object holding a "latest" object with version "3.4" and a fixed
// url.
std::string versionsWithLatest(const std::string& latest) {
  return Json{{"lux", {{"latest", {{"version", latest}, {"url", "https://example.test/u"}}}}}}.dump();
}

// Standard output of this process while it lives.
class CaptureStandardOutput {
 public:
  CaptureStandardOutput() : old_(std::cout.rdbuf(text_.rdbuf())) {}
  // The old buffer goes back before text_ is destroyed; otherwise std::cout would keep writing to
  // a dead buffer. Only text sent through std::cout is caught, not what a child process writes.
  ~CaptureStandardOutput() { std::cout.rdbuf(old_); }
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

// Counts the requests to quit instead of ending the test process; events are dropped and the file
// dialog returns an empty path.
class FakeShell final : public ShellContext {
 public:
  void EmitEvent(std::string_view, std::optional<std::string>) override {}
  Result<std::string> OpenFileDialog(const OpenFileDialogOptions&) override { return std::string(); }
  void Quit() override { ++quits; }
  // Atomic, so the count stays correct if Quit is called from another thread than the one reading
  // it.
  std::atomic<int> quits{0};
};

struct UpdateCheck : ::testing::Test {
  TempHome home;
  TrustStandIn trust;
  VendorServiceStandIn service{testing::standInCertificates()};
  App app;

  // App is already built when the settings are written, so the tests rely on it reading them at
  // the time of the check.
  void SetUp() override { ASSERT_TRUE(WriteNetworkSettings({service.baseUrl(), kSecret})); }
  void publish(const std::string& latest) { service.setVersionsAnswer({200, versionsWithLatest(latest)}); }
};

TEST_F(UpdateCheck, TheCurrentVersionIsTheBuildsOwn) {
  EXPECT_EQ(app.GetCurrentVersion(), "v3.3.0");
  // The registry returns JSON text, which is why the same version carries quotes here.
  EXPECT_EQ(callOperation(app, "GetCurrentVersion", std::vector<Json>{}).value(), "\"v3.3.0\"");
}

// A version that cannot be read, on either side, offers nothing and is not an error, so a caller
// cannot tell it from being up to date.
TEST_F(UpdateCheck, OffersOnlyAGreaterVersionInItsCanonicalForm) {
  struct Case {
    std::string latest, above, offered;
  };
  // A version without "v" is completed and loses its build part: "3.4.0+build7" becomes v3.4.0. A
  // pre-release part is kept and sorts below its release, so v3.4.0-beta.1 is offered above v3.3.0
  // but not above v3.4.0.
  const std::vector<Case> cases = {
      {"v3.4.0", "v3.3.0", "v3.4.0"},
      {"3.4", "v3.3.0", "v3.4.0"},
      {"v3.4", "v3.3.0", "v3.4"},  // used as published
      {"3.4.0+build7", "v3.3.0", "v3.4.0"},
      {"3.3.0", "v3.3.0", ""},
      {"v3.3.0", "v3.3.0", ""},
      {"v3.2.9", "v3.3.0", ""},
      {"v3.4.0-beta.1", "v3.3.0", "v3.4.0-beta.1"},
      {"v3.4.0-beta.1", "v3.4.0", ""},
      {"3.4.0-rc.2+b", "v3.3.0", "v3.4.0-rc.2"},
      {"garbage", "v3.3.0", ""},
      {"", "v3.3.0", ""},
      {"v9.0.0", "3.3.0", ""},  // the comparison version lacks its "v"
      {"v9.0.0", "", ""},
  };
  for (const auto& c : cases) {
    publish(c.latest);
    auto offered = app.GetLatestVersionAbove(c.above);
    ASSERT_TRUE(offered) << c.latest << ": " << offered.error().message;
    EXPECT_EQ(*offered, c.offered) << c.latest << " above " << c.above;
  }
}

// Two checks make four requests, where two calls on a single HttpServiceProxy make three: no token
// outlives a check.
TEST_F(UpdateCheck, EveryCheckAuthenticatesAnew) {
  publish("v3.4.0");
  ASSERT_TRUE(app.GetLatestVersionAbove("v3.3.0"));
  ASSERT_TRUE(app.GetLatestVersionAbove("v3.3.0"));
  std::vector<std::string> paths;
  for (const auto& request : service.requests()) paths.push_back(request.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/authenticate", "/versions", "/authenticate", "/versions"}));
  EXPECT_EQ(Json::parse(service.requests()[0].body)["sharedSecret"], kSecret);
}

TEST_F(UpdateCheck, AnswersWithoutThisPlatformOrItsLatestVersionAreErrors) {
  LogCapture logs;
  struct Case {
    std::string body;
    std::string error;
  };
  // The lookup goes from platform to version, so the error names the first level that is missing.
  // A null answer counts as one without platforms, not as a decoding error.
  const std::vector<Case> cases = {
      {R"({"win":{"latest":{"version":"v9.0.0"}}})", "platform not found 'lux'"},
      {R"({})", "platform not found 'lux'"},
      {R"(null)", "platform not found 'lux'"},
      {R"({"lux":{}})", "version not found 'latest'"},
      {R"({"lux":{"stable":{"version":"v9.0.0"}}})", "version not found 'latest'"},
  };
  for (const auto& c : cases) {
    service.setVersionsAnswer({200, c.body});
    auto offered = app.GetLatestVersionAbove("v3.3.0");
    ASSERT_FALSE(offered) << c.body;
    EXPECT_EQ(offered.error().message, c.error) << c.body;
  }
  service.setVersionsAnswer({503, ""});
  EXPECT_EQ(app.GetLatestVersionAbove("v3.3.0").error().message, "Status Code 503: GET request failed");
  service.setVersionsAnswer({200, "<html>"});
  EXPECT_THAT(app.GetLatestVersionAbove("v3.3.0").error().message, HasSubstr("json:"));

  EXPECT_TRUE(logs.logged("Platform Name not found", "ERROR"));
  EXPECT_TRUE(logs.logged("Version not found", "ERROR"));
  EXPECT_TRUE(logs.logged("Failed to get latest version for this platform", "ERROR"));
  EXPECT_THAT(logs.text(), ::testing::Not(HasSubstr(kSecret)));
  EXPECT_THAT(logs.text(), ::testing::Not(HasSubstr(VendorServiceStandIn::kAccessToken)));
}

// callOperation must pass the message on unchanged, since the interface has nothing else to show.
TEST_F(UpdateCheck, ErrorsReachTheInterfaceThroughTheRegistry) {
  service.setVersionsAnswer({503, ""});
  auto failed = callOperation(app, "GetLatestVersionAbove", std::vector<Json>{Json("v3.3.0")});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Status Code 503: GET request failed");
  publish("3.4");
  EXPECT_EQ(callOperation(app, "GetLatestVersionAbove", std::vector<Json>{Json("v3.3.0")}).value(), "\"v3.4.0\"");
}

TEST_F(UpdateCheck, UnreadableNetworkSettingsStopTheCheckBeforeAnyRequest) {
  // Replaces the valid settings from SetUp. The service still runs, so the empty request list
  // below shows that the check stopped before the network.
  testing::writeFile(home.settingsFile("network"), "not a sealed settings file");
  LogCapture logs;
  auto offered = app.GetLatestVersionAbove("v3.3.0");
  ASSERT_FALSE(offered);
  EXPECT_FALSE(offered.error().message.empty());
  EXPECT_TRUE(logs.logged("Failed to get Network Settings", "ERROR"));
  EXPECT_TRUE(service.requests().empty());
}

// These keys are what the check looks up in the service's answer, as "platform not found 'lux'"
// shows; an unknown system is an error and gets no default.
TEST(UpdatePlatform, OnlyKnownSystemsHaveAPlatformKey) {
  EXPECT_EQ(platformKey("linux").value(), "lux");
  EXPECT_EQ(platformKey("windows").value(), "win");
  EXPECT_EQ(platformKey("darwin").value(), "mac");
  EXPECT_EQ(platformKey("plan9").error().message, "unrecognized OS 'plan9'");
}

TEST(UpdaterPath, TheUpdaterLiesBesideTheRunningProgram) {
  // The expected directory is that of the test program itself, taken from the kernel's link, so
  // the result must not depend on the working directory.
  auto self = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(GetCurrentDirectory().value(), self.parent_path());
  EXPECT_EQ(GetUpdaterPath().value(), self.parent_path() / "QuorvelUpdater");
}

// A stand-in updater: a script that writes each argument it receives on a line of its own.
struct Install : ::testing::Test {
  // Declared first because the two paths below are built from it.
  TempHome home;
  fs::path updater = home.root() / "QuorvelUpdater";
  fs::path record = home.root() / "arguments";
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();

  void writeUpdater(bool executable) {
    // The script writes to a ".part" file and renames it when done. The waiting test looks only
    // for the final name, so it cannot read a half-written list.
    testing::writeFile(updater, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                    record.string() + ".part'\nmv '" + record.string() + ".part' '" +
                                    record.string() + "'\n");
    // Without the execute right the file exists but starting it fails with "Permission denied",
    // which one of the tests needs.
    fs::permissions(updater, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  }
  App appWithUpdater() {
    // The lambda holds a pointer to the fixture, so the App must not outlive the test.
    return App(OverTheAirUpdate({[this]() -> Result<fs::path> { return updater; }}));
  }
  // The updater runs on its own: wait (bounded) for the file it writes when it is done.
  std::vector<std::string> recordedArguments() {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // When the time runs out the list comes back empty and the comparison fails, instead of the
    // test hanging.
    while (!fs::exists(record) && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> lines;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(Install, StartsTheUpdaterWithTheVersionAsDataAndQuits) {
  writeUpdater(true);
  App app = appWithUpdater();
  // App has to know the shell before InstallVersion, or the quit could not be counted.
  app.startup(shell);
  LogCapture logs;
  CaptureStandardOutput out;
  app.InstallVersion("v3.4.0-rc.1+build.7");
  EXPECT_EQ(shell->quits, 1);
  // The "--" tells the updater that options end there, so the version after it is read as plain
  // data.
  EXPECT_EQ(recordedArguments(), (std::vector<std::string>{"--", "v3.4.0-rc.1+build.7"}));
  EXPECT_TRUE(logs.logged("starting the updater", "INFO"));
  EXPECT_EQ(out.text(), "") << "the updater's path is logged, not printed";
}

// The text is checked before anything is started, and the program quits all the same. "3.4.0" is
// refused for its missing "v", although a check accepts that form from the service. The last entry
// is well formed but 107 characters long, so length counts as well.
TEST_F(Install, AnythingButAVersionNeverReachesTheUpdater) {
  writeUpdater(true);
  for (const std::string& given : {std::string("--help"), std::string("../../x"), std::string(""),
                                   std::string("v3.4.0 $(touch pwned) `id`"), std::string("3.4.0"),
                                   "v3.4.0-" + std::string(100, 'a')}) {
    App app = appWithUpdater();
    app.startup(shell);
    LogCapture logs;
    CaptureStandardOutput out;
    // The shell is shared by all rounds, so each one compares with the count before it.
    const auto quitsBefore = shell->quits.load();
    app.InstallVersion(given);
    EXPECT_EQ(shell->quits, quitsBefore + 1) << given;
    EXPECT_TRUE(logs.logged("not a version", "ERROR")) << given;
    EXPECT_THAT(out.text(), HasSubstr("Install failed with: not a version")) << given;
  }
  // Nothing signals that a program was not started, so an updater started by mistake gets time to
  // write its file before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(record)) << "the updater was started";
  // This file would appear if the given text had been run by a command shell in the working
  // directory.
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(Install, AnUpdaterThatCannotStartIsLoggedAndTheProgramStillQuits) {
  struct Case {
    bool present, executable;
    std::string reason;
  };
  for (const Case& c : {Case{false, false, "No such file or directory"}, Case{true, false, "Permission denied"}}) {
    // The first case needs the file gone and the second writes it anew; removing a file that is
    // not there is no error.
    fs::remove(updater);
    if (c.present) writeUpdater(c.executable);
    auto quitsBefore = shell->quits.load();
    App app = appWithUpdater();
    app.startup(shell);
    LogCapture logs;
    CaptureStandardOutput out;
    app.InstallVersion("v3.4.0");
    EXPECT_EQ(shell->quits, quitsBefore + 1) << c.reason;
    EXPECT_TRUE(logs.logged("Install failed", "ERROR")) << c.reason;
    EXPECT_TRUE(logs.logged("updater command start failed", "ERROR")) << c.reason;
    // The system's own reason must reach standard output, right after the fixed text and before
    // the line break.
    EXPECT_THAT(out.text(), HasSubstr("Install failed with: updater command start failed with " + c.reason + "\n"));
  }
  EXPECT_FALSE(fs::exists(record));
}

// A failed path lookup is logged but does not end the installation. The start is still attempted,
// and its failure is what gets printed; the reason after "with" is left open here.
TEST_F(Install, AMissingUpdaterPathStillTriesAndFails) {
  App app(OverTheAirUpdate({[]() -> Result<fs::path> { return fail("no path"); }}));
  app.startup(shell);
  LogCapture logs;
  CaptureStandardOutput out;
  app.InstallVersion("v3.4.0");
  EXPECT_EQ(shell->quits, 1);
  EXPECT_TRUE(logs.logged("Failed to get Updater path", "ERROR"));
  EXPECT_THAT(out.text(), HasSubstr("Install failed with: updater command start failed with"));
}

}  // namespace
}  // namespace quorvel
