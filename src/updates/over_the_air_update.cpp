/*
 * Looks up the newest version the update service lists for this operating system, and starts a
 * separate updater program to install a given version. The check builds a service proxy from the
 * network settings and searches the answer by platform key. Install does not run the check itself:
 * the caller passes the version in. Results come back as values or errors, and the two methods
 * share only the logger and the options.
 */
#include "updates/over_the_air_update.hpp"

#include "updates/version.hpp"


#include "common/settings.hpp"
#include "platform/programs.hpp"
#include "quorvel/build_config.hpp"

namespace quorvel {
namespace {
using logging::kv;
}  // namespace

std::string currentVersion() { return "v" + std::string(build::version); }

// These short keys are the names the version list is searched by, so they must match the service's
// spelling exactly. The comparison is case-sensitive, and any other system name is an error.
Result<std::string> platformKey(std::string_view operatingSystem) {
  if (operatingSystem == "windows") return std::string("win");
  if (operatingSystem == "darwin") return std::string("mac");
  if (operatingSystem == "linux") return std::string("lux");
  return fail("unrecognized OS '{}'", operatingSystem);
}

// This is the folder of the running program, not the process's working directory, so the result
// does not depend on where the program was started from.
Result<std::filesystem::path> GetCurrentDirectory() {
  auto program = platform::runningProgramPath();
  if (!program) return std::unexpected(program.error());
  return program->parent_path();
}

// Only builds the path beside the running program; whether a file exists there is not checked
// here.
Result<std::filesystem::path> GetUpdaterPath() {
  auto directory = GetCurrentDirectory();
  if (!directory) return std::unexpected(directory.error());
  return *directory / platform::executableName("QuorvelUpdater");
}

OverTheAirUpdate::OverTheAirUpdate() : OverTheAirUpdate(Options{}) {}

OverTheAirUpdate::OverTheAirUpdate(Options options)
    : log_(logging::GetLogger("OverTheAirUpdate")), options_(std::move(options)) {
  log_.Debug("enter", kv("func", "NewOverTheAirUpdate"));
}

Result<Version> OverTheAirUpdate::GetLatestVersionForThisPlatform() const {
  constexpr std::string_view func = "OverTheAirUpdate.GetLatestVersionForThisPlatform";
  log_.Debug("enter", kv("func", func));
  // The settings supply the base address and shared secret for the proxy below, so without them
  // the check stops before any request for versions.
  auto settings = CreateOrReadNetworkSettings();
  if (!settings.ok()) {
    log_.Error("Failed to get Network Settings", kv("func", func), kv("error", *settings.error));
    return std::unexpected(*settings.error);
  }
  auto key = platformKey(platform::operatingSystemName());
  if (!key) {
    log_.Error("Failed to get platform name", kv("func", func), kv("error", key.error()));
    return std::unexpected(key.error());
  }
  auto proxy = NewServiceProxy(
      "http", {{"baseUrl", settings.value.BaseUrl}, {"sharedSecret", settings.value.SharedSecret}});
  if (!proxy) {
    log_.Error("Failed to get version", kv("func", func), kv("error", proxy.error()));
    return std::unexpected(proxy.error());
  }
  auto versions = (*proxy)->GetVersions();
  if (!versions) {
    log_.Error("Failed to get version", kv("func", func), kv("error", versions.error()));
    return std::unexpected(versions.error());
  }
  // The answer has two levels, platform key and then release name. With key "lux" the result is
  // the entry "latest" under "lux"; a missing platform and a missing "latest" give separate
  // errors.
  auto entry = versions->find(*key);
  if (entry == versions->end()) {
    log_.Error("Platform Name not found", kv("func", func), kv("platform", *key));
    return fail("platform not found '{}'", *key);
  }
  auto latest = entry->second.find("latest");
  if (latest == entry->second.end()) {
    log_.Error("Version not found", kv("func", func), kv("platform", *key));
    return fail("version not found '{}'", "latest");
  }
  log_.Debug("exit", kv("func", func), kv("result", latest->second));
  return latest->second;
}

Result<void> OverTheAirUpdate::Install(const std::string& version) const {
  constexpr std::string_view func = "OverTheAirUpdate.Install";
  // Only a version of the form the update check answers: nothing the updater could read as an
  // option or a path.
  constexpr std::size_t kMaxVersionLength = 64;
  // The length is tested first, so overlong text never reaches parseVersion. The log line records
  // only the length of refused text, not the text itself.
  if (version.size() > kMaxVersionLength || !parseVersion(version)) {
    log_.Error("not a version", kv("func", func), kv("length", version.size()));
    return fail("not a version: the updater takes a version such as v3.4.0");
  }
  log_.Info("enter", kv("func", func), kv("version", version));
  std::filesystem::path path;
  if (auto found = options_.updaterPath(); found) {
    path = *found;
  } else {
    log_.Error("Failed to get Updater path", kv("func", func), kv("error", found.error()));
  }
  log_.Info("starting the updater", kv("func", func), kv("path", path.string()));

  // The version goes to the updater as data after "--", one argument of its own, never through a
  // shell.
  auto started = platform::startDetached(path, {"--", version});
  if (!started) {
    log_.Error("updater command start failed", kv("func", func), kv("path", path.string()),
               kv("error", started.error()));
    return fail("updater command start failed with {}", started.error().message);
  }
  // The updater runs on its own and its exit is not waited for. Success from Install therefore
  // means that it was started and released, not that the new version is in place. An error here
  // also comes after the start, so the updater may already be running.
  if (auto released = platform::release(*started); !released) {
    log_.Error("updater command release failed", kv("func", func), kv("error", released.error()));
    return fail("updater command release failed with {}", released.error().message);
  }
  log_.Debug("exit", kv("func", func));
  return {};
}

}  // namespace quorvel
