/*
 * Gives a test its own folder tree and its own process settings, then puts both back. The folder
 * guard records each environment variable before overwriting it, and its destructor replays those
 * records before deleting the tree; the file size guard does the same for a process limit and its
 * signal handler. All of this belongs to the whole process, so guards that overlap must end in the
 * reverse order of their making.
 */
#include "support/temp_home.hpp"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/crypto.hpp"
#include "support/environment.hpp"

namespace quorvel::testing {
namespace fs = std::filesystem;

TempHome::TempHome() {
  const auto suffix = platform::randomHex(8);
  if (!suffix) throw std::runtime_error("no random bytes for a test folder's name");
  root_ = fs::temp_directory_path() / ("quorvel-test-" + *suffix);
  // A folder that already exists makes this return false, so a name clash throws instead of
  // adopting a tree that the destructor would later delete.
  if (!fs::create_directory(root_)) throw std::runtime_error("test folder exists: " + root_.string());
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace);
  // Only the home folder is made here; the configuration and download folders are named in
  // variables but left absent.
  fs::create_directories(home());
  // The variables that name the user's folders: the XDG ones on Linux, the profile and the local
  // application data folder on Windows (where Downloads is a known folder, not a variable).
#ifdef _WIN32
  const std::pair<const char*, fs::path> folders[] = {{"USERPROFILE", home()}, {"LOCALAPPDATA", config()}};
#else
  const std::pair<const char*, fs::path> folders[] = {
      {"HOME", home()}, {"XDG_CONFIG_HOME", config()}, {"XDG_DOWNLOAD_DIR", root_ / "downloads"}};
#endif
  for (const auto& [variable, folder] : folders) {
    saved_.emplace_back(variable, environment(variable));
    setEnvironment(variable, folder.string());
  }
}

TempHome::~TempHome() {
  for (const auto& [variable, value] : saved_) setEnvironment(variable, value);
  std::error_code ec;
  // A test may have taken rights away from the root, which would keep its contents from being
  // removed. The error codes of both calls are dropped because a destructor must not throw.
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

#ifndef _WIN32
FileSizeLimit::FileSizeLimit(unsigned long bytes) {
  struct rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("getrlimit failed");
  oldSoft_ = limit.rlim_cur;
  // Ignoring the signal comes before lowering the limit: by default SIGXFSZ ends the process,
  // while ignored it lets the write fail with an error.
  oldHandler_ = signal(SIGXFSZ, SIG_IGN);
  // The hard limit stays as it was, so the destructor can raise the soft one again without
  // privileges.
  limit.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
  struct rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = oldSoft_;
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, oldHandler_);
}
#endif

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace quorvel::testing
