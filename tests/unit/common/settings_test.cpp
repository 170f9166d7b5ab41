/*
 * Checks the encrypted settings files, from the cipher alone up to the typed read and write
 * functions. A record becomes compact JSON, is sealed with the build's key and nonce, and is
 * stored as ciphertext followed by a 16-byte tag; reading goes the same way back and fails at the
 * first stage that does not fit. The rule most tests defend is that CreateOrRead writes defaults
 * only when there is no file, and otherwise reports an error and leaves what is there alone. Each
 * file test has its own TempHome, so no state passes between them.
 */
#include <functional>
#include "common/settings.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include <gtest/gtest.h>

#include "common/settings_cipher.hpp"
#include "quorvel/build_config.hpp"
#include "support/temp_home.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using testing::readFile;
using testing::TempHome;
using testing::writeFile;

#ifndef _WIN32
// Returns the permission bits together with the set-id and sticky bits, so a comparison with 0600
// also fails if one of those is set. A failed stat is recorded as a test failure and gives 0,
// because a fatal assertion cannot be used in a function that returns a value.
unsigned modeOf(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}
#endif

// The result passes authentication, so a read that fails on it has failed on the JSON inside.
std::string sealWithBuildKey(const std::string& json) {
  return *createCipher()->seal(build::settingsNonceHex, json);
}

TEST(SettingsCipher, SealsToCiphertextFollowedByTheTag) {
  // AES-128-GCM known answer (no additional data).
  auto cipher = SettingsCipher::create("feffe9928665731c6d6a8f9467308308");
  ASSERT_TRUE(cipher);
  auto plain = *decodeHex(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
      "57ba637b391aafd255");
  auto sealed = cipher->seal("cafebabefacedbaddecaf888", plain);
  ASSERT_TRUE(sealed);
  // The expected text is 16 bytes longer than the plain text; those last bytes are the tag.
  EXPECT_EQ(*sealed, *decodeHex("42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a"
                                "5aac84aa051ba30b396a0aac973d58e091473f59854d5c2af327cd64a62cf35abd2ba6fab4"));
  EXPECT_EQ(cipher->open("cafebabefacedbaddecaf888", *sealed), plain);
}

TEST(SettingsCipher, RejectsBadKeysAndNonces) {
  // The first text has characters that are not hex digits, and the second has an odd number of
  // digits.
  EXPECT_FALSE(SettingsCipher::create("not hex at all!!"));
  EXPECT_FALSE(SettingsCipher::create("abc"));
  EXPECT_FALSE(SettingsCipher::create("00112233445566778899"));  // 10 bytes: no AES key size
  auto cipher = SettingsCipher::create("000102030405060708090a0b0c0d0e0f");
  ASSERT_TRUE(cipher);
  // A nonce of 2 bytes is too short; the next one has the right length but starts with letters
  // that are not hex digits.
  EXPECT_FALSE(cipher->seal("0011", "x"));
  EXPECT_FALSE(cipher->seal("zz0102030405060708090a0b", "x"));
  // Five bytes cannot even hold the 16-byte tag, so opening has to fail before anything is
  // decrypted.
  EXPECT_FALSE(cipher->open("000102030405060708090a0b", "short"));
}

TEST(SettingsFiles, FirstBillsReadCreatesTheFolderAndAnEmptyList) {
  TempHome home;
  auto bills = CreateOrReadBillsSettings();
  ASSERT_TRUE(bills.ok()) << bills.error->message;
  EXPECT_TRUE(bills.value.empty());
  auto path = home.settingsFile("bills");
  // The text {"bills":[]} has 12 bytes, and the tag adds 16.
  EXPECT_EQ(fs::file_size(path), 12u + 16u);
#ifndef _WIN32
  EXPECT_EQ(modeOf(home.settingsDir()), 0700u);
  EXPECT_EQ(modeOf(path), 0600u);
#endif
  EXPECT_EQ(createCipher()->open(build::settingsNonceHex, readFile(path)), R"({"bills":[]})");
}

TEST(SettingsFiles, EachFileIsItsCompactJsonPlusTheTagAndIdenticalJsonGivesIdenticalBytes) {
  TempHome home;
  UserSettings user;
  user.DistrictCourt = Court{"pam", "Pennsylvania Middle", "https://example.test/CJA_pam_prod/CJAeVoucher"};
  user.EnableDiagnostics = true;
  user.Mappings["Service"] = Mappings{{"Court", "InCourtHearings"}};
  ASSERT_TRUE(WriteUserSettings(user));
  std::string first = readFile(home.settingsFile("user"));
  EXPECT_EQ(first.size(), toJson(user).size() + 16);

  // Reads the record and writes it straight back: the order of keys and the form of values must be
  // stable for the bytes to stay equal.
  ASSERT_TRUE(WriteUserSettings(*ReadUserSettings()));
  EXPECT_EQ(readFile(home.settingsFile("user")), first);

  // The same JSON under another settings type seals to the same bytes: key and nonce are fixed.
  ASSERT_TRUE(writeSettingsBytes("network", toJson(user)));
  EXPECT_EQ(readFile(home.settingsFile("network")), first);

  // Read as stored: none of its keys are network keys, so the record is empty, not the defaults.
  auto network = CreateOrReadNetworkSettings();
  ASSERT_TRUE(network.ok());
  EXPECT_EQ(network.value, NetworkSettings{});
}

TEST(SettingsFiles, CreateOrReadUsesTheStoredRecordAsIs) {
  TempHome home;
  auto created = CreateOrReadNetworkSettings();
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created.value.BaseUrl, build::vendorBaseUrl);
  EXPECT_EQ(created.value.SharedSecret.size(), 128u);

  ASSERT_TRUE(WriteNetworkSettings(NetworkSettings{"https://other.test", "s"}));
  auto again = CreateOrReadNetworkSettings();
  ASSERT_TRUE(again.ok());
  // The short secret stays as stored; nothing is filled in from the defaults, whose secret has 128
  // characters.
  EXPECT_EQ(again.value, (NetworkSettings{"https://other.test", "s"}));
}

TEST(SettingsFiles, DamagedFilesFailAndAreNeverReplacedByDefaults) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& good)> damage;
  };
  // The first six cases fail in the cipher. The last two are sealed correctly and fail later, one
  // in parsing and one because bills is an object instead of a list. A file of no bytes counts as
  // damaged, not as missing.
  const Case cases[] = {
      {"one byte flipped", [](const std::string& good) { auto b = good; b[3] ^= 0x01; return b; }},
      {"tag byte flipped", [](const std::string& good) { auto b = good; b.back() ^= 0x80; return b; }},
      {"cut short", [](const std::string& good) { return good.substr(0, good.size() - 1); }},
      {"empty", [](const std::string&) { return std::string(); }},
      {"other key",
       [](const std::string&) {
         return *SettingsCipher::create("00000000000000000000000000000000")->seal(build::settingsNonceHex,
                                                                                 R"({"bills":[]})");
       }},
      {"other nonce",
       [](const std::string&) { return *createCipher()->seal("000000000000000000000000", R"({"bills":[]})"); }},
      {"not json", [](const std::string&) { return sealWithBuildKey("bills: none"); }},
      {"json of another shape", [](const std::string&) { return sealWithBuildKey(R"({"bills":{"a":1}})"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempHome home;
    Bill bill = newBill("CJA-20");
    ASSERT_TRUE(WriteBillsSettings(List<Bill>{bill}));
    auto path = home.settingsFile("bills");
    std::string damaged = c.damage(readFile(path));
    writeFile(path, damaged);

    // The plain read is tried first, so it too is shown to leave the damaged file unchanged by the
    // comparison at the end.
    EXPECT_FALSE(ReadBillsSettings());
    auto read = CreateOrReadBillsSettings();
    ASSERT_FALSE(read.ok());
    // The caller gets an empty list along with the error and must look at the error before saving,
    // or the stored bills would be lost.
    EXPECT_TRUE(read.value.empty());
    EXPECT_EQ(readFile(path), damaged);
  }
}

TEST(SettingsFiles, AFileLargerThanAnyWriteLeavesIsRefusedUnread) {
  TempHome home;
  ASSERT_TRUE(WriteBillsSettings(List<Bill>::makeEmpty()));
  const auto path = home.settingsFile("bills");
  // The largest file a write can leave is the limit plus the tag, and this is one byte more.
  const std::uintmax_t size = kMaxSettingsFileBytes + SettingsCipher::tagSize + 1;
  fs::resize_file(path, size);  // sparse: nothing is written
  auto read = ReadBillsSettings();
  ASSERT_FALSE(read);
  // The size is rounded up to whole megabytes, so that a file just over the limit is not reported
  // as 128 MB.
  EXPECT_EQ(read.error().message, "bills.qvl holds 129 MB, more than the 128 MB a settings file may hold");
  EXPECT_FALSE(CreateOrReadBillsSettings().ok());
  EXPECT_EQ(fs::file_size(path), size);
}

TEST(SettingsFiles, AuthenticationFailureIsReportedAsSuch) {
  TempHome home;
  ASSERT_TRUE(CreateOrReadUserSettings().ok());
  auto path = home.settingsFile("user");
  auto bytes = readFile(path);
  // Flips a bit in the ciphertext and leaves the tag alone. The cipher's message must arrive
  // unchanged, not as a parsing error.
  bytes[0] ^= 0x20;
  writeFile(path, bytes);
  auto read = CreateOrReadUserSettings();
  ASSERT_TRUE(read.error);
  EXPECT_EQ(read.error->message, "cipher: message authentication failed");
}

TEST(SettingsFiles, AQueryThatFailsOtherwiseThanNotFoundCountsAsExisting) {
  TempHome home;
  // The link below is made inside the settings folder, and in a fresh home this call is what
  // provides it.
  ASSERT_TRUE(getSettingsFilePath("user"));
  auto path = home.settingsFile("user");
  std::error_code linked;
  fs::create_symlink(path, path, linked);  // a loop: the query fails with ELOOP, not "not found"
  if (linked) GTEST_SKIP() << "no symbolic links here: " << linked.message();
  auto exists = SettingsFileExists("user");
  ASSERT_TRUE(exists);
  // If the failed query counted as absence, CreateOrRead would take the path as free and write
  // defaults there.
  EXPECT_TRUE(*exists);
  auto read = CreateOrReadUserSettings();
  ASSERT_TRUE(read.error);
  EXPECT_NE(read.error->message.find("symbolic links"), std::string::npos) << read.error->message;
  // The link is still in place, so no default file was written over it.
  EXPECT_TRUE(fs::is_symlink(path));
}

TEST(SettingsFiles, AnUnusableBaseFolderFailsEveryOperationButCreateOrReadStillGivesDefaults) {
  TempHome home;
  // Only the parent folder is made; an ordinary file then takes the name of the settings folder,
  // so the folder can be neither created nor used.
  fs::create_directories(home.config());
  writeFile(home.settingsDir(), "a file where the folder should be");
  EXPECT_FALSE(getSettingsFilePath("bills"));
  EXPECT_FALSE(SettingsFileExists("bills"));
  EXPECT_FALSE(ReadBillsSettings());
  EXPECT_FALSE(WriteBillsSettings(List<Bill>::makeEmpty()));
  auto network = CreateOrReadNetworkSettings();
  // Both parts matter: the error tells the caller that nothing was stored, and the value still
  // lets the program run on defaults.
  ASSERT_FALSE(network.ok());
  EXPECT_EQ(network.value, NewDefaultNetworkSettings());
}

TEST(SettingsFiles, MissingFileIsNotFoundForAPlainRead) {
  TempHome home;
  auto read = ReadRatesSettings();
  // Unlike CreateOrRead, a plain read creates nothing and passes on the system's own message,
  // whose wording depends on the platform.
  ASSERT_FALSE(read);
#ifdef _WIN32
  constexpr std::string_view kNotFound = "not found";
#else
  constexpr std::string_view kNotFound = "No such file";
#endif
  EXPECT_NE(read.error().message.find(kNotFound), std::string::npos) << read.error().message;
}

// A write that fails half-way (here: the file size limit is hit, as on a full disk) leaves the old
// content whole and no stray temporary file.
#ifndef _WIN32
// A full disk is brought about with a file size limit, which Windows does not have.
TEST(SettingsFiles, AFailedWriteKeepsTheOldContent) {
  TempHome home;
  ASSERT_TRUE(WriteBillsSettings(List<Bill>{newBill("CJA-20")}));
  auto path = home.settingsFile("bills");
  std::string before = readFile(path);

  List<Bill> many;
  // Fifty bills are far larger than the one on disk, so the write is sure to run into the limit
  // set below.
  for (int i = 0; i < 50; ++i) many.push_back(newBill("CJA-21"));

  // Declared outside the block so that the limit is lifted before the result is checked and the
  // files are read.
  Result<void> written;
  {
    // The limit lies 100 bytes above the old size, so the new content can be started but not
    // finished.
    testing::FileSizeLimit limit(before.size() + 100);
    written = WriteBillsSettings(many);
  }
  ASSERT_FALSE(written);
  EXPECT_EQ(readFile(path), before);
  auto bills = ReadBillsSettings();
  ASSERT_TRUE(bills);
  EXPECT_EQ(bills->size(), 1u);
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(home.settingsDir())) ++entries;
  // The bills file is the only entry left, so the unfinished temporary file was removed.
  EXPECT_EQ(entries, 1);
}
#endif

}  // namespace
}  // namespace quorvel
