/*
 * Checks how system settings are created, stored and read, and how system and user settings load
 * together, with a temporary home for each case. The first test creates the file and then takes
 * its checks from a copy read back from disk, so creation, storage and the default court data are
 * covered at once. The others start from a stored or damaged file and look at what the
 * create-or-read calls return and leave on disk.
 */
#include "common/courts.hpp"

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "quorvel/build_config.hpp"
#include "support/temp_home.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;
using testing::writeFile;

std::string courtUrl(std::string_view host, const std::string& id) {
  return "https://" + std::string(host) + "/CJA_" + id + "_prod/CJAeVoucher";
}

TEST(Courts, AFreshSystemFileListsEveryCourtWithItsAddress) {
  TempHome home;
  auto created = CreateOrReadSystemSettings();
  ASSERT_TRUE(created.ok()) << created.error->message;
  auto stored = ReadSystemSettings();
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(*stored, created.value);

  const List<Court>& appellate = stored->AppellateCourts;
  const List<Court>& district = stored->DistrictCourts;
  // The checks by index below rely on these sizes; ASSERT ends the test here, before a shorter
  // list could be read past its end.
  ASSERT_EQ(appellate.size(), 12u);
  ASSERT_EQ(district.size(), 93u);
  EXPECT_EQ(appellate.front(), (Court{"c01", "First Circuit Court of Appeals", courtUrl(build::evoucherHost1, "c01")}));
  EXPECT_EQ(appellate.back(), (Court{"cdc", "DC Circuit Court of Appeals", courtUrl(build::evoucherHost1, "cdc")}));
  EXPECT_EQ(district.front(), (Court{"aln", "Alabama Northern", courtUrl(build::evoucherHost1, "aln")}));
  EXPECT_EQ(district.back(), (Court{"wyx", "Wyoming", courtUrl(build::evoucherHost2, "wyx")}));
  // Order counts as well as content: paw stands at 67 ahead of pam at 68, so sorting the list by
  // id would fail here.
  EXPECT_EQ(district[67].Id, "paw");
  EXPECT_EQ(district[68], (Court{"pam", "Pennsylvania Middle", courtUrl(build::evoucherHost1, "pam")}));
  EXPECT_EQ(appellate[4].Url, courtUrl(build::evoucherHost2, "c05"));
  EXPECT_EQ(appellate[5].Url, courtUrl(build::evoucherHost1, "c06"));
  EXPECT_EQ(district[3].Url, courtUrl(build::evoucherHost2, "akx"));

  // The interface tells courts apart by id, so ids are distinct within and across the lists; every
  // address follows the one rule on one of the two hosts.
  std::set<std::string> ids, names;
  std::size_t onHost2 = 0;
  for (const List<Court>* list : {&appellate, &district}) {
    for (const Court& court : *list) {
      SCOPED_TRACE(court.Id);
      // insert gives false in second for a value already present. The sets outlive the outer loop,
      // so a repeat between the two lists is caught too.
      EXPECT_TRUE(ids.insert(court.Id).second);
      EXPECT_TRUE(names.insert(court.Name).second);
      EXPECT_EQ(court.Id.size(), 3u);
      const bool second = court.Url == courtUrl(build::evoucherHost2, court.Id);
      EXPECT_TRUE(second || court.Url == courtUrl(build::evoucherHost1, court.Id)) << court.Url;
      onHost2 += second ? 1 : 0;
    }
  }
  EXPECT_EQ(onHost2, 5u + 48u);

  const std::string base(build::templateBaseUrl);
  EXPECT_EQ(stored->ExcelTemplates, (ExcelTemplates{base + "/nembra-CJA20-template.xlsx",
                                                    base + "/nembra-CJA21-template.xlsx",
                                                    base + "/nembra-CJA30-template.xlsx",
                                                    base + "/nembra-CJA31-template.xlsx"}));
}

TEST(Courts, AStoredSystemFileIsUsedAsStored) {
  TempHome home;
  SystemSettings mine;
  // Just one court is stored, so a reader that filled the gaps from the defaults would break the
  // equality below.
  mine.DistrictCourts = List<Court>{Court{"pam", "Pennsylvania Middle", "https://example.test/CJA_pam_prod/CJAeVoucher"}};
  ASSERT_TRUE(WriteSystemSettings(mine));
  auto read = CreateOrReadSystemSettings();
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value, mine);
}

TEST(ApplicationSettingsFiles, SystemFirstThenUserAndNothingPartialOnError) {
  struct Case {
    const char* what;
    std::function<void(TempHome&)> arrange;
    bool ok;
    bool userFileAfter;
  };
  auto corrupt = [](TempHome& home, const char* type) {
    ASSERT_TRUE(getSettingsFilePath(type));
    writeFile(home.settingsFile(type), "not a sealed file");
  };
  // System settings load first: when they fail, no user file is created, hence the last false in
  // the second case. In the third it is the damaged user file itself that is still there.
  const Case cases[] = {
      {"nothing stored yet", [](TempHome&) {}, true, true},
      {"corrupt system file, no user file", [&](TempHome& home) { corrupt(home, "system"); }, false, false},
      {"good system file, corrupt user file",
       [&](TempHome& home) {
         ASSERT_TRUE(CreateOrReadSystemSettings().ok());
         corrupt(home, "user");
       },
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a new home; files left by the first would give the second a user file.
    TempHome home;
    c.arrange(home);
    auto settings = CreateOrReadApplicationSettings();
    EXPECT_EQ(settings.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(settings.value.SystemSettings, NewDefaultSystemSettings());
      EXPECT_EQ(settings.value.UserSettings, NewDefaultUserSettings());
    } else {
      // On failure the value is wholly empty, even in the third case, where the system file was
      // good.
      EXPECT_EQ(settings.value, ApplicationSettings{});
    }
    EXPECT_EQ(fs::exists(home.settingsFile("user")), c.userFileAfter);
  }
}

}  // namespace
}  // namespace quorvel
