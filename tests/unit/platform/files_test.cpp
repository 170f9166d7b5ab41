// The file services of the platform layer, the same cases for every back end.
#include <gtest/gtest.h>

#include <set>

#include "platform/files.hpp"
#include "platform/temp_folder.hpp"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = createPrivateTempFolder("quorvel-files-test");
    ASSERT_TRUE(made) << made.error().message;
    root = *made;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }
  fs::path root;
};

TEST_F(Files, AReplacedFileHoldsExactlyTheNewBytesAndNothingIsLeftBeside) {
  const fs::path file = root / "bills.qvl";
  const std::string first("first\0with a zero byte\r\n", 25);
  const std::string second(200'000, 'x');
  ASSERT_TRUE(replaceFileAtomically(file, first));
  ASSERT_EQ(readWholeFile(file).value_or(""), first);
  ASSERT_TRUE(replaceFileAtomically(file, second));
  EXPECT_EQ(readWholeFile(file).value_or(""), second);
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"bills.qvl"}));
  EXPECT_FALSE(readWholeFile(root / "missing.qvl"));
  // A file cannot replace a folder; the folder stays.
  fs::create_directory(root / "folder");
  EXPECT_FALSE(replaceFileAtomically(root / "folder", "x"));
  EXPECT_TRUE(fs::is_directory(root / "folder"));
}

TEST_F(Files, PrivateFoldersAreMadeWithTheirParentsAndAFileInTheWayIsAnError) {
  const fs::path nested = root / "a" / "b" / "Quorvel";
  ASSERT_TRUE(createPrivateDirectory(nested));
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(createPrivateDirectory(nested)) << "an existing folder is fine";
  ASSERT_TRUE(replaceFileAtomically(root / "file", "x"));
  EXPECT_FALSE(createPrivateDirectory(root / "file"));
  EXPECT_FALSE(createPrivateDirectory(root / "file" / "below"));
}

TEST_F(Files, ExistenceAndAppending) {
  const fs::path log = root / "Quorvel.log";
  EXPECT_FALSE(fileMayExist(log));
  for (const char* line : {"one\n", "two\n"}) {
    auto file = openPrivateAppendFile(log);
    ASSERT_TRUE(file) << file.error().message;
    std::fputs(line, *file);
    std::fclose(*file);
  }
  EXPECT_TRUE(fileMayExist(log));
  EXPECT_EQ(readWholeFile(log).value_or(""), "one\ntwo\n");
}

TEST_F(Files, TemporaryFoldersAreFreshEachTime) {
  auto a = createPrivateTempFolder("quorvel-files-test");
  auto b = createPrivateTempFolder("quorvel-files-test");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(fs::is_directory(*a) && fs::is_directory(*b));
  fs::remove_all(*a);
  fs::remove_all(*b);
}

}  // namespace
}  // namespace quorvel::platform
