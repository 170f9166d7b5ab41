/*
 * Builds the logging options, passing the log path and the diagnostics choice as functions, so
 * neither the home folder nor the settings file is consulted while the options are put together.
 */
#include "browser_settings.hpp"

#include <cstdlib>

#include "common/settings.hpp"
#include "platform/files.hpp"

namespace quorvel::securebrowser {

bool ReadDiagnosticsSetting() {
  auto settings = ReadUserSettingsIfPresent();
  return settings && settings->EnableDiagnostics;
}

logging::LogManager::Options LogOptions() {
  logging::LogManager::Options options;
  options.standardOutput = logging::standardOutputWriter();
  options.logFilePath = []() -> Result<std::filesystem::path> {
    auto home = quorvel::platform::homeDirectory();
    if (!home) return std::unexpected(home.error());
    return *home / "QuorvelSecureBrowser.log";
  };
  options.diagnosticsAtStart = ReadDiagnosticsSetting;
  const char* level = std::getenv("LOG_LEVEL");
  // An unset variable yields a null pointer, so empty text stands in for it.
  options.normalLevel = logging::parseLevel(level ? level : "");
  return options;
}

}  // namespace quorvel::securebrowser
