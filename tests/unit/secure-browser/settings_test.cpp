/*
 * Checks how the diagnostics flag is read from the user settings of a temporary home, whether the
 * file is missing, sealed or unreadable.
 */
#include "browser_settings.hpp"

#include <gtest/gtest.h>

#include "common/settings.hpp"
#include "support/temp_home.hpp"

namespace quorvel::securebrowser {
namespace {

TEST(BrowserSettingsTest, MissingSettingsFileMeansNoDiagnosticsAndStaysMissing) {
  quorvel::testing::TempHome home;
  EXPECT_FALSE(ReadDiagnosticsSetting());
  // Reading must not create the settings folder as a side effect.
  EXPECT_FALSE(std::filesystem::exists(home.settingsDir()));
}

TEST(BrowserSettingsTest, ReadsTheFlagFromTheSealedFileWithoutChangingIt) {
  quorvel::testing::TempHome home;
  UserSettings settings;
  settings.EnableDiagnostics = true;
  ASSERT_TRUE(WriteUserSettings(settings));
  const std::string before = quorvel::testing::readFile(home.settingsFile("user"));
  EXPECT_TRUE(ReadDiagnosticsSetting());
  EXPECT_EQ(quorvel::testing::readFile(home.settingsFile("user")), before);

  // Content that cannot be unsealed counts as off, even though the flag was true a moment ago.
  quorvel::testing::writeFile(home.settingsFile("user"), "not sealed");
  EXPECT_FALSE(ReadDiagnosticsSetting());
}

}  // namespace
}  // namespace quorvel::securebrowser
