// The update checker: asks the vendor service for the latest version published for this platform
// and hands the installation of a version to the updater program beside the main program.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/logging.hpp"
#include "updates/service_proxy.hpp"

namespace quorvel {

// The program's own version.
std::string currentVersion();

// Platform key of the versions answer for an operating system name ("linux" -> "lux", "windows" ->
// "win", "darwin" -> "mac"), or "unrecognized OS '...'".
Result<std::string> platformKey(std::string_view operatingSystem);

// Directory of the running program.
Result<std::filesystem::path> GetCurrentDirectory();
// Full path of the updater, "QuorvelUpdater" (".exe" on Windows) beside the running program.
Result<std::filesystem::path> GetUpdaterPath();

class OverTheAirUpdate {
 public:
  struct Options {
    // Where the updater is found; GetUpdaterPath unless a test puts a stand-in elsewhere.
    std::function<Result<std::filesystem::path>()> updaterPath = GetUpdaterPath;
  };

  OverTheAirUpdate();
  explicit OverTheAirUpdate(Options options);

  // The "latest" version of this platform's entry in the service's answer. Reads the network
  // settings and uses a new client (so a new authentication) for every check.
  Result<Version> GetLatestVersionForThisPlatform() const;

  // Starts the updater with the version text as its only argument and lets it run on alone.
  Result<void> Install(const std::string& version) const;

 private:
  const logging::Logger& log_;
  Options options_;
  Version version_;  // kept for the updater's later use; the check and install do not need it
};

}  // namespace quorvel
