// The file services of the platform layer, the same cases for every back end.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "platform/files.hpp"
#include "platform/temp_folder.hpp"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

// Each test gets a fixture object and a folder of its own, so the tests can use the same file
// names without meeting each other's files.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = createPrivateTempFolder("quorvel-files-test");
    // A fatal failure in SetUp keeps the test body from running, so no test works with an empty
    // root.
    ASSERT_TRUE(made) << made.error().message;
    root = *made;
  }
  void TearDown() override {
    std::error_code ec;
    // With the error code given, a folder that cannot be removed does not throw and does not fail
    // the test.
    fs::remove_all(root, ec);
  }
  // Names of one level only, without their folder. The set makes the comparison independent of the
  // order in which the system lists them.
  std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }
  fs::path root;
};

TEST_F(Files, AReplacedFileHoldsExactlyTheNewBytesAndNothingIsLeftBeside) {
  const fs::path file = root / "bills.qvl";
  // The length counts the 24 characters written and the closing zero of the literal. The zero
  // inside would cut a C string short, and the line end would show any text-mode conversion.
  const std::string first("first\0with a zero byte\r\n", 25);
  const std::string second(200'000, 'x');
  ASSERT_TRUE(replaceFileAtomically(file, first));
  // A failed read becomes an empty string, which differs from the expected bytes and so fails the
  // check.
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

TEST_F(Files, TemporaryFilesLeftByAStoppedWriterGoAtTheNextWrite) {
  const fs::path file = root / "bills.qvl";
  const auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // The age is set after the writing, which would otherwise leave the current time. An assertion
  // that fails in here ends only this lambda, not the test.
  auto leave = [&](const std::string& name, bool old) {
    ASSERT_TRUE(replaceFileAtomically(root / name, "a copy of the bills"));
    if (old) fs::last_write_time(root / name, anHourAgo);
  };
  leave("bills.qvl.0123456789abcdef.tmp", true);  // left by a writer that was killed
  leave("bills.qvl.fedcba9876543210.tmp", true);
  leave("bills.qvl.0123456789abcdef.tmp.keep", true);  // not ours by name
  leave("rates.qvl.0123456789abcdef.tmp", true);       // another file's
  leave("bills.qvl.00000000000000ff.tmp", false);      // just made by a writer not yet holding it
#ifndef _WIN32
  leave("bills.qvl.1111111111111111.tmp", true);  // a writer still at work holds it
  // A flock lock belongs to the open file, not to the process, so it also stands against another
  // open made by this same process. It must be held until the write below is done, because closing
  // the descriptor releases it.
  const int held = ::open((root / "bills.qvl.1111111111111111.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
#endif
  // This one write to bills.qvl is the one that clears its leftovers.
  ASSERT_TRUE(replaceFileAtomically(file, "the bills"));
  // The two old files of bills.qvl are gone on both systems. The one just made is also expected to
  // go on Windows, while elsewhere it stays along with the locked one.
  std::set<std::string> expected{"bills.qvl", "bills.qvl.0123456789abcdef.tmp.keep", "rates.qvl.0123456789abcdef.tmp"};
#ifndef _WIN32
  expected.insert("bills.qvl.00000000000000ff.tmp");
  expected.insert("bills.qvl.1111111111111111.tmp");
  ::close(held);
#endif
  EXPECT_EQ(namesIn(root), expected);
  EXPECT_EQ(readWholeFile(file).value_or(""), "the bills");
}

TEST_F(Files, NewFilesNeverReplaceWhatIsThere) {
  const fs::path file = root / "statement.xlsx";
  auto created = createFileAtomically(file, "first");
  ASSERT_TRUE(created) << created.error().message;
  // The result has three outcomes: true when the file was made, false when the name was taken, and
  // an error for other failures.
  EXPECT_TRUE(*created);
  created = createFileAtomically(file, "second");
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_FALSE(*created);
  fs::create_directory(root / "folder.xlsx");
  // An error would turn into true and fail the check, so only a plain "name taken" passes, for a
  // folder as for a file.
  EXPECT_FALSE(createFileAtomically(root / "folder.xlsx", "x").value_or(true));
  EXPECT_EQ(readWholeFile(file).value_or(""), "first");
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"statement.xlsx", "folder.xlsx"})) << "no temporary file is left";

  // Saving under a taken name takes the next free copy number; a folder is made when missing.
  const fs::path downloads = root / "Downloads";
  std::vector<std::string> saved;
  // The first save finds no folder and makes it. The plain name counts as the first copy, so the
  // numbers begin at 2.
  for (const char* bytes : {"one", "two", "three"}) {
    auto path = saveNewFile(downloads, "Bill of Doe.xlsx", bytes);
    ASSERT_TRUE(path) << path.error().message;
    saved.push_back(path->filename().string());
  }
  EXPECT_EQ(saved, (std::vector<std::string>{"Bill of Doe.xlsx", "Bill of Doe (2).xlsx", "Bill of Doe (3).xlsx"}));
  EXPECT_EQ(readWholeFile(downloads / "Bill of Doe (2).xlsx").value_or(""), "two");
  EXPECT_EQ(readWholeFile(downloads / "Bill of Doe.xlsx").value_or(""), "one");

  // A name that reaches into another folder is refused before anything is written.
  for (const char* name : {"../escape.xlsx", "sub/inner.xlsx", "..", ""}) {
    EXPECT_FALSE(saveNewFile(downloads, name, "x")) << name;
  }
  EXPECT_FALSE(fs::exists(root / "escape.xlsx"));
  // A file where the folder should be is an error, not a thousand taken names.
  auto blocked = saveNewFile(root / "statement.xlsx", "inner.xlsx", "x");
  ASSERT_FALSE(blocked);
  // The file in the way is the statement made at the start of this test.
  EXPECT_NE(blocked.error().message.find("is not a folder"), std::string::npos) << blocked.error().message;
}

// Libraries that open files with fopen are given a name of the same file, whatever letters the
// folder's name holds (a user's folder is named after the user).
TEST_F(Files, NarrowPathsNameTheSameFile) {
  // The names go from plain ASCII to a letter of the Western Windows code page and then to letters
  // outside it. As char8_t they are read as UTF-8, whatever the narrow encoding of the system.
  for (const char8_t* name : {u8"plain", u8"Jos\u00e9", u8"\u0141\u00f3d\u017a"}) {
    const fs::path folder = root / fs::path(std::u8string(name));
    ASSERT_TRUE(fs::create_directory(folder));
    auto narrowed = narrowFilePath(folder);
    ASSERT_TRUE(narrowed) << narrowed.error().message;
    // The folder is narrowed while it exists, and the file is then first made by fopen under that
    // name.
    const std::string file = *narrowed + "/written.txt";
    std::FILE* opened = std::fopen(file.c_str(), "wb");
    ASSERT_NE(opened, nullptr) << file;
    std::fputs("by its narrow name", opened);
    std::fclose(opened);
    // Reading back through the original path shows that both names lead to the same file.
    EXPECT_EQ(readWholeFile(folder / "written.txt").value_or(""), "by its narrow name");
  }
}

TEST_F(Files, PrivateFoldersAreMadeWithTheirParentsAndAFileInTheWayIsAnError) {
  const fs::path nested = root / "a" / "b" / "Quorvel";
  ASSERT_TRUE(createPrivateDirectory(nested));
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(createPrivateDirectory(nested)) << "an existing folder is fine";
  ASSERT_TRUE(replaceFileAtomically(root / "file", "x"));
  // A file is refused both as the folder itself and, in the next line, as one of its parents.
  EXPECT_FALSE(createPrivateDirectory(root / "file"));
  EXPECT_FALSE(createPrivateDirectory(root / "file" / "below"));
}

#ifndef _WIN32
TEST_F(Files, AnExistingLooseFolderIsMadePrivateAndAnotherUsersIsRefused) {
  const fs::path loose = root / "Quorvel";
  fs::create_directory(loose);
  // Set explicitly, since the permissions of a new folder depend on the umask.
  fs::permissions(loose, fs::perms::all, fs::perm_options::replace);
  ASSERT_TRUE(createPrivateDirectory(loose));
  EXPECT_EQ(fs::status(loose).permissions(), fs::perms::owner_all);

  // Skipping returns from the test here; the first half has been checked by then.
  if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
  const fs::path theirs = root / "Theirs";
  fs::create_directory(theirs);
  fs::permissions(theirs, fs::perms::all, fs::perm_options::replace);
  ASSERT_EQ(::chown(theirs.c_str(), 54321, 54321), 0);
  auto refused = createPrivateDirectory(theirs);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("belongs to another user"), std::string::npos) << refused.error().message;
  // As root, changing the permissions would have succeeded, so this shows that the owner is
  // checked before anything is changed.
  EXPECT_EQ(fs::status(theirs).permissions(), fs::perms::all) << "another user's folder is left as it is";
}
#endif

TEST_F(Files, ExistenceAndAppending) {
  const fs::path log = root / "Quorvel.log";
  EXPECT_FALSE(fileMayExist(log));
  for (const char* line : {"one\n", "two\n"}) {
    // Opened anew for each line, so the second open would lose "one" if it emptied the file. The
    // caller owns the stream and closes it, which also writes out what is still buffered before
    // the file is read.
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
  // Both folders are made outside root, so TearDown does not remove them.
  fs::remove_all(*a);
  fs::remove_all(*b);
}

}  // namespace
}  // namespace quorvel::platform
