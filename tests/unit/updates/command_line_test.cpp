// `Quorvel call GetLatestVersionAbove` as a user runs it, against the stand-in service.
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/settings.hpp"
#include "fixtures/vendor-service/vendor_service.hpp"
#include "support/temp_home.hpp"
#include "unit/updates/support.hpp"

// Starts the built program as a child process and checks its exit status and both output streams
// for an update check against a local service. The child inherits the environment declared here
// and reads the network settings written beforehand, so the fixtures and WriteNetworkSettings must
// come before runQuorvel. The answers of the service can be changed between runs, which lets one
// test cover a newer version, no newer version and a failure.
extern char** environ;

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

struct ProgramRun {
  // Stays -1 when the program could not be started or was ended by a signal, so it cannot be taken
  // for an exit status.
  int status = -1;
  std::string out, err;
};

// Runs the program with the environment of this process; its output goes to files in `dir`.
ProgramRun runQuorvel(const fs::path& dir, std::vector<std::string> args) {
  fs::path out = dir / "stdout", err = dir / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Files, unlike pipes, cannot fill up and block the child while this process waits for it.
  // O_TRUNC clears what an earlier run left in the same directory.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = QUORVEL_PROGRAM;
  // The pointers refer to the characters of program and args, so both must stay unchanged until
  // the spawn call; the list has to end with a null pointer.
  std::vector<char*> argv{program.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ProgramRun run;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // The files are read only after the child has ended, when its output is complete.
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = testing::readFile(out);
  run.err = testing::readFile(err);
  return run;
}

TEST(CommandLineUpdateCheck, PrintsTheNewerVersionOfTheService) {
  testing::TempHome home;
  testing::TrustStandIn trust;
  testing::ScopedEnvironment debug("LOG_LEVEL", "DEBUG");
  testing::VendorServiceStandIn service(testing::standInCertificates());
  const std::string secret = "CommandLineSecret5a5a5a5a5a";
  ASSERT_TRUE(WriteNetworkSettings({service.baseUrl(), secret}));
  service.setVersionsAnswer({200, R"({"lux":{"latest":{"version":"3.4","url":""}}})"});

  ProgramRun newer = runQuorvel(home.root(), {"call", "GetLatestVersionAbove", "\"v3.3.0\""});
  EXPECT_EQ(newer.status, 0) << newer.err;
  // The service published "3.4"; the program completes it to v3.4.0 and prints it as a JSON
  // string, hence the quotes.
  EXPECT_EQ(newer.out, "\"v3.4.0\"\n");
  ASSERT_EQ(service.requests().size(), 2u);
  // Everything the program wrote, debug lines included, is free of the credentials.
  EXPECT_THAT(newer.err, HasSubstr("GetLatestVersionAbove"));
  EXPECT_THAT(newer.err + newer.out, Not(HasSubstr(secret)));
  EXPECT_THAT(newer.err + newer.out, Not(HasSubstr(testing::VendorServiceStandIn::kAccessToken)));

  ProgramRun current = runQuorvel(home.root(), {"call", "GetLatestVersionAbove", "\"v3.4.0\""});
  EXPECT_EQ(current.status, 0) << current.err;
  // Having nothing newer is a success with an empty JSON string, whereas the failure below prints
  // nothing on standard output and exits with 1.
  EXPECT_EQ(current.out, "\"\"\n");

  service.setVersionsAnswer({503, ""});
  ProgramRun failed = runQuorvel(home.root(), {"call", "GetLatestVersionAbove", "\"v3.3.0\""});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_THAT(failed.err, HasSubstr("Status Code 503: GET request failed\n"));
}

}  // namespace
}  // namespace quorvel
