// Child programs, the same cases for every back end. The child is this test program itself: asked
// through its environment, it reports what it was given, or waits to be ended, before any test runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/child_process.hpp"
#include "platform/programs.hpp"
#include "platform/temp_folder.hpp"

namespace quorvel::platform {
namespace {

constexpr const char* kReportVariable = "QUORVEL_TEST_CHILD_REPORT";
constexpr const char* kWaitVariable = "QUORVEL_TEST_CHILD_WAIT";
constexpr const char* kTellVariable = "QUORVEL_TEST_CHILD_TELL";

// Runs before the tests when this program was started as the child.
const bool actingAsChild = [] {
  if (const char* report = std::getenv(kReportVariable); report != nullptr) {
    if (std::FILE* out = std::fopen(report, "w"); out != nullptr) {
      // The given setting, the dropped one, and one inherited as it is.
      for (const char* name : {"QUORVEL_LINK_SECRET", "QUORVEL_TEST_STRAY", "PATH"}) {
        const char* value = std::getenv(name);
        const bool shown = value != nullptr && std::string_view(name) != "PATH";
        std::fprintf(out, "%s=%s\n", name, shown ? value : value != nullptr ? "(inherited)" : "(none)");
      }
      std::fclose(out);
    }
    std::exit(7);
  }
  if (const char* tell = std::getenv(kTellVariable); tell != nullptr) {
    // Takes the channel, writes to the standard output (which must not reach the parent), reports,
    // and goes on running: the parent sees the end of the output while this program still runs.
    takeParentChannel();
    std::printf("written to the standard output\n");
    std::fflush(stdout);
    if (!reportToParent(tell)) std::exit(3);
    std::printf("written after the report\n");
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (std::getenv(kWaitVariable) != nullptr) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return false;
}();

// Waits (bounded) until the child has ended; its end as childRunning tells it.
Result<void> waitForEnd(const ChildProcess& child) {
  for (int i = 0; i < 600; ++i) {
    auto running = childRunning(child);
    if (!running) return running;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

TEST(ChildProcess, TheChildGetsTheSettingsAskedForAndNotTheDroppedOnes) {
  ASSERT_FALSE(actingAsChild);
  auto folder = createPrivateTempFolder("quorvel-child-test");
  ASSERT_TRUE(folder);
  const auto report = *folder / "report.txt";
  auto self = runningProgramPath();
  ASSERT_TRUE(self) << self.error().message;
#ifdef _WIN32
  _putenv_s("QUORVEL_TEST_STRAY", "leaked");
#else
  setenv("QUORVEL_TEST_STRAY", "leaked", 1);
#endif
  ChildEnvironment environment{{{"QUORVEL_LINK_SECRET", "0123abcd"}, {kReportVariable, report.string()}}, {"QUORVEL_"}};
  auto child = startChild(*self, environment);
  ASSERT_TRUE(child) << child.error().message;
  auto ended = waitForEnd(*child);
  ASSERT_FALSE(ended) << "the child never ended";
  EXPECT_EQ(ended.error().message, "the program exited with status 7");
  EXPECT_EQ(killChild(*child).error().message, "process already finished");

  std::stringstream text;
  text << std::ifstream(report).rdbuf();
  EXPECT_EQ(text.str(), "QUORVEL_LINK_SECRET=0123abcd\nQUORVEL_TEST_STRAY=(none)\nPATH=(inherited)\n");
  std::filesystem::remove_all(*folder);
}

TEST(ChildProcess, ARunningChildIsEndedAndAMissingProgramIsAnError) {
  auto self = runningProgramPath();
  ASSERT_TRUE(self);
  auto child = startChild(*self, ChildEnvironment{{{kWaitVariable, "1"}}, {}});
  ASSERT_TRUE(child) << child.error().message;
  EXPECT_TRUE(childRunning(*child));
  EXPECT_TRUE(killChild(*child));
  EXPECT_FALSE(childRunning(*child));
  EXPECT_FALSE(startChild(self->parent_path() / "no-such-program", ChildEnvironment{}));
}

// Everything the child writes to the parent until the end of its output, or the error that ended
// the reading.
Result<std::string> outputOf(const ChildProcess& child, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  std::string text;
  char buffer[256];
  for (;;) {
    auto got = readChildOutput(child, buffer, sizeof buffer, deadline);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return text;
    text.append(buffer, *got);
  }
}

TEST(ChildProcess, TheParentReadsTheChildsReportAndNothingElseItWrites) {
  auto self = runningProgramPath();
  ASSERT_TRUE(self);
  auto child = startChild(*self, ChildEnvironment{{{kTellVariable, "listening 127.0.0.1:4321\n"}}, {}},
                          ChildOutput::ToParent);
  ASSERT_TRUE(child) << child.error().message;
  auto told = outputOf(*child, std::chrono::seconds(30));
  ASSERT_TRUE(told) << told.error().message;
  EXPECT_EQ(*told, "listening 127.0.0.1:4321\n");
  // The channel was closed by the report, not by the child's end.
  EXPECT_TRUE(childRunning(*child));
  closeChildOutput(*child);
  EXPECT_TRUE(killChild(*child));
}

TEST(ChildProcess, AChildThatNeverReportsGivesTheEndOfItsOutputOrNothing) {
  auto self = runningProgramPath();
  ASSERT_TRUE(self);
  auto folder = createPrivateTempFolder("quorvel-child-test");
  ASSERT_TRUE(folder);
  // A child that ends without writing: the end of its output.
  auto ending = startChild(*self, ChildEnvironment{{{kReportVariable, (*folder / "r.txt").string()}}, {}},
                           ChildOutput::ToParent);
  ASSERT_TRUE(ending) << ending.error().message;
  auto told = outputOf(*ending, std::chrono::seconds(30));
  ASSERT_TRUE(told) << told.error().message;
  EXPECT_EQ(*told, "");
  // A child that runs without writing: the wait ends at its deadline.
  auto silent = startChild(*self, ChildEnvironment{{{kWaitVariable, "1"}}, {}}, ChildOutput::ToParent);
  ASSERT_TRUE(silent) << silent.error().message;
  told = outputOf(*silent, std::chrono::milliseconds(200));
  ASSERT_FALSE(told);
  EXPECT_EQ(told.error().message, "timed out");
  EXPECT_TRUE(killChild(*silent));
  // A child whose output is discarded has none to read.
  auto discarded = startChild(*self, ChildEnvironment{{{kWaitVariable, "1"}}, {}});
  ASSERT_TRUE(discarded);
  EXPECT_FALSE(outputOf(*discarded, std::chrono::milliseconds(200)));
  EXPECT_TRUE(killChild(*discarded));
  std::filesystem::remove_all(*folder);
}

}  // namespace
}  // namespace quorvel::platform
