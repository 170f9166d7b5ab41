/*
 * Drives log managers with a captured standard output and a log file in a temporary home, and
 * checks which lines land where and in what form. A manager sends the lines of its loggers to one
 * place at a time: to the output at the normal level, or to the file from debug level up while
 * diagnostics are on. Loggers are fetched once and stay usable across switches, which the last
 * test makes while other threads log.
 */
#include "common/logging.hpp"

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/records.hpp"
#include "common/settings.hpp"
#include "support/temp_home.hpp"

namespace quorvel::logging {

// Counts how often it is encoded, to show that a dropped line encodes nothing.
struct Expensive {
  // One counter for the whole process, so a test sets it to 0 before it counts.
  static inline std::atomic<int> encoded{0};
};
inline void writeJson(JsonWriter& w, const Expensive&) {
  ++Expensive::encoded;
  w.string("expensive");
}

namespace {
namespace fs = std::filesystem;
using quorvel::testing::readFile;
using quorvel::testing::TempHome;

class CaptureWriter final : public Writer {
 public:
  void writeLine(std::string_view line) override {
    std::lock_guard lock(mutex_);
    // Nothing is added between lines: each has to come with its own line end, or linesOf would see
    // them as one.
    text_ += line;
  }
  // Returns a copy made under the lock, so the caller can go through it while other threads still
  // write.
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the line end and yields no empty last line, so a text of two ended lines gives
  // 2.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// How many descriptors of this process are open on the file.
int openDescriptorsOn(const fs::path& file) {
  // Linux lists each open descriptor under /proc/self/fd as a link to its file. The links are
  // compared as paths, so the file has to be given by its absolute path without symbolic links, or
  // the count is 0. A link that cannot be read is passed over.
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = fs::read_symlink(entry.path(), ec);
    if (!ec && target == file) ++count;
  }
  return count;
}

// logFile is built from home, so home has to be declared before it: members are initialised in the
// order of declaration.
struct LoggingTest : ::testing::Test {
  TempHome home;
  std::shared_ptr<CaptureWriter> out = std::make_shared<CaptureWriter>();
  fs::path logFile = home.home() / "Quorvel.log";

  LogManager::Options options(bool diagnostics = false, Level normal = Level::Warn) {
    LogManager::Options o;
    o.standardOutput = out;
    // Reads logFile when called, so a test can change the path before it builds a manager. The
    // diagnostics flag below is captured by value, since the parameter is gone once this method
    // returns.
    o.logFilePath = [this]() -> Result<fs::path> { return logFile; };
    o.diagnosticsAtStart = [diagnostics] { return diagnostics; };
    o.normalLevel = normal;
    return o;
  }
};

TEST_F(LoggingTest, NormalModeWritesWarningsAndErrorsToStandardOutputOnly) {
  LogManager manager(options());
  Logger& log = manager.GetLogger("App");
  log.Debug("enter", kv("func", "App.GetBills"));
  log.Info("hello");
  log.Warn("careful");
  log.Error("Failed to get bills", kv("error", Error{"bill not found"}));
  auto lines = linesOf(out->text());
  ASSERT_EQ(lines.size(), 2u);
  // The search starts at level because the time before it varies, and takes in the closing brace
  // to show that component comes last.
  EXPECT_NE(lines[0].find(R"("level":"WARN","msg":"careful","component":"App"})"), std::string::npos);
  EXPECT_NE(lines[1].find(R"("level":"ERROR","msg":"Failed to get bills","error":"bill not found","component":"App"})"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(logFile));
}

TEST_F(LoggingTest, LinesHoldTimeLevelMessageAttributesAndComponentInThatOrder) {
  LogManager manager(options(true));
  Slip slip;
  slip.Type = "Service";
  slip.Units = 0.1f;
  std::vector<std::string> codes{"a", "b"};
  manager.GetLogger("Rates").Debug("exit", kv("func", "RatePeriods.Find"), kv("slip", slip), kv("codes", codes),
                                   kv("count", 3), kv("rate", 0.555f));
  auto lines = linesOf(readFile(logFile));
  ASSERT_EQ(lines.size(), 1u);
  // ordered_json keeps the keys as they stand in the line; plain json would sort them and hide a
  // wrong order.
  auto parsed = nlohmann::ordered_json::parse(lines[0]);
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "level", "msg", "func", "slip", "codes", "count", "rate",
                                            "component"}));
  EXPECT_EQ(parsed["level"], "DEBUG");
  EXPECT_EQ(parsed["component"], "Rates");
  EXPECT_NE(lines[0].find(toJson(slip)), std::string::npos);
  // A float is written in its own shortest form; widened to double first, 0.555f would show many
  // more digits.
  EXPECT_NE(lines[0].find(R"("rate":0.555)"), std::string::npos);
  auto time = TimePoint::parseRfc3339(parsed["time"].get<std::string>());
  ASSERT_TRUE(time) << time.error().message;
}

TEST_F(LoggingTest, SwitchingDiagnosticsRedirectsLoggersHandedOutEarlier) {
  LogManager manager(options());
  Logger& log = manager.GetLogger("Import");

  manager.SetDiagnostics(true);
  manager.SetDiagnostics(true);  // a second switch keeps the one file
  EXPECT_EQ(openDescriptorsOn(logFile), 1);
  log.Debug("enter", kv("func", "GetSlips"));
  auto lines = linesOf(readFile(logFile));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("level":"DEBUG","msg":"enter","func":"GetSlips","component":"Import"})"),
            std::string::npos);
  EXPECT_EQ(fs::status(logFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  manager.SetDiagnostics(false);
  EXPECT_EQ(openDescriptorsOn(logFile), 0);
  auto size = fs::file_size(logFile);
  // With diagnostics off, debug is below the normal level Warn and is dropped, while the error
  // goes to standard output. Neither may touch the closed file.
  log.Debug("enter");
  log.Error("Failed");
  EXPECT_EQ(fs::file_size(logFile), size);
  EXPECT_NE(out->text().find(R"("msg":"Failed")"), std::string::npos);

  // Turned on again, it appends: the file is never truncated.
  manager.SetDiagnostics(true);
  log.Info("again");
  EXPECT_EQ(linesOf(readFile(logFile)).size(), 2u);
}

TEST_F(LoggingTest, DroppedLinesDoNotEncodeTheirAttributes) {
  LogManager manager(options());
  Logger& log = manager.GetLogger("App");
  Expensive::encoded = 0;
  log.Debug("enter", kv("bill", Expensive{}));
  EXPECT_EQ(Expensive::encoded, 0);
  log.Error("failed", kv("bill", Expensive{}));
  EXPECT_EQ(Expensive::encoded, 1);
}

TEST_F(LoggingTest, AnUnopenableLogFileLeavesLinesOnTheCurrentWriterAtDebugLevel) {
  // The parent folder does not exist, so the file cannot be opened. The debug line still has to
  // appear, although the normal level here is Warn.
  logFile = home.root() / "missing-folder" / "Quorvel.log";
  LogManager manager(options(true));
  manager.GetLogger("Main").Debug("started");
  EXPECT_NE(out->text().find(R"("level":"DEBUG","msg":"started")"), std::string::npos);
}

TEST_F(LoggingTest, NormalModeFollowsLogLevel) {
  LogManager manager(options(false, Level::Debug));
  manager.GetLogger("Main").Debug("visible");
  EXPECT_NE(out->text().find("visible"), std::string::npos);

  // This manager shares its output with the one above, which has already written a line, so the
  // text is compared with a copy taken before.
  LogManager silent(options(false, Level::None));
  auto before = out->text();
  silent.GetLogger("Main").Error("hidden");
  EXPECT_EQ(out->text(), before);
}

TEST_F(LoggingTest, CloseReleasesTheFile) {
  LogManager manager(options(true));
  manager.GetLogger("Main").Info("stop");
  ASSERT_TRUE(manager.Close());
  EXPECT_EQ(openDescriptorsOn(logFile), 0);
  EXPECT_EQ(linesOf(readFile(logFile)).size(), 1u);
}

TEST(LogLevel, ParsesKnownNamesInAnyCaseAndAnythingElseAsWarn) {
  // WARNING is not a known name: it gives Warn by the same fallback as verbose and the empty text.
  const std::pair<const char*, Level> cases[] = {
      {"DEBUG", Level::Debug}, {"debug", Level::Debug}, {"Info", Level::Info},     {"WARN", Level::Warn},
      {"error", Level::Error}, {"NONE", Level::None},   {"verbose", Level::Warn}, {"", Level::Warn},
      {"WARNING", Level::Warn},
  };
  for (const auto& [text, level] : cases) EXPECT_EQ(parseLevel(text), level) << text;
}

TEST(ProcessLogManager, DiagnosticsAtStartFollowsTheStoredFlag) {
  TempHome home;
  // Asking for the flag reads the user settings and creates the file if there is none. A damaged
  // file counts as off.
  EXPECT_FALSE(LogManager::processOptions().diagnosticsAtStart());
  EXPECT_TRUE(fs::exists(home.settingsFile("user")));  // created with the defaults
  UserSettings user;
  user.EnableDiagnostics = true;
  ASSERT_TRUE(WriteUserSettings(user));
  EXPECT_TRUE(LogManager::processOptions().diagnosticsAtStart());
  testing::writeFile(home.settingsFile("user"), "damaged");
  EXPECT_FALSE(LogManager::processOptions().diagnosticsAtStart());
}

TEST_F(LoggingTest, ShellAdapterLogsAtItsLevelsAndFatalReturns) {
  LogManager manager(options(true));
  ShellLogger shell(&manager.GetLogger(ShellLogger::componentName));
  shell.Trace("t");
  shell.Print("p");
  shell.Warning("w");
  // Fatal logs at error level and comes back; the checks below could not run if it ended the
  // process.
  shell.Fatal("f");
  auto lines = linesOf(readFile(logFile));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find(R"("level":"DEBUG","msg":"t","component":"Shell")"), std::string::npos);
  EXPECT_NE(lines[1].find(R"("level":"INFO","msg":"p")"), std::string::npos);
  EXPECT_NE(lines[2].find(R"("level":"WARN","msg":"w")"), std::string::npos);
  EXPECT_NE(lines[3].find(R"("level":"ERROR","msg":"f")"), std::string::npos);

  ShellLogger none;
  none.Fatal("ignored");  // no logger: nothing happens
}

// Many threads log while the mode flips back and forth: every line lands whole, in one place.
TEST_F(LoggingTest, SwitchingWhileOtherThreadsLogKeepsEveryLineWhole) {
  // The normal level is Debug so that debug lines are kept in both modes. At Warn, lines logged
  // while diagnostics are off would be dropped and the total of 4 * 400 = 1600 could not be
  // reached.
  LogManager manager(options(false, Level::Debug));
  std::vector<Logger*> loggers;
  for (const char* name : {"App", "Import", "Rates", "SecureBrowserClient"}) loggers.push_back(&manager.GetLogger(name));

  constexpr int threads = 4, perThread = 400;
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop changes it while the thread runs. The workers wait
    // for go, so that they log during the switching and not before it.
    workers.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      Bill bill = newBill("CJA-20");
      for (int i = 0; i < perThread; ++i) loggers[(t + i) % loggers.size()]->Debug("enter", kv("i", i), kv("bill", bill));
    });
  }
  go = true;
  for (int i = 0; i < 200; ++i) manager.SetDiagnostics(i % 2 == 0);
  // The captured text and the file are complete only after the workers have ended, so the join
  // comes before the counting.
  for (auto& w : workers) w.join();
  manager.SetDiagnostics(false);

  auto fileLines = linesOf(fs::exists(logFile) ? readFile(logFile) : "");
  auto outLines = linesOf(out->text());
  EXPECT_EQ(fileLines.size() + outLines.size(), static_cast<std::size_t>(threads * perThread));
  for (const auto* lines : {&fileLines, &outLines}) {
    for (const auto& line : *lines) {
      // Parsing without exceptions gives a discarded value for a torn line, so the failure can
      // show the line itself.
      auto parsed = nlohmann::ordered_json::parse(line, nullptr, false);
      ASSERT_FALSE(parsed.is_discarded()) << line;
      EXPECT_EQ(parsed.items().begin().key(), "time");
      EXPECT_EQ((--parsed.end()).key(), "component");
    }
  }
}

}  // namespace
}  // namespace quorvel::logging
