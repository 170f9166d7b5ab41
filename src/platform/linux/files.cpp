#include "platform/files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/memory.hpp"

namespace quorvel::platform {
namespace fs = std::filesystem;

namespace {

std::unexpected<Error> systemError(std::string_view op, const fs::path& path, int err) {
  return fail("{} {}: {}", op, path.string(), std::strerror(err));
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Result<fs::path> homeDirectory() {
  std::string home = environment("HOME");
  if (!home.empty()) return fs::path(home);
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0') {
    return fs::path(pw->pw_dir);
  }
  return fail("home folder is not defined");
}

Result<fs::path> configDirectory() {
  std::string xdg = environment("XDG_CONFIG_HOME");
  if (!xdg.empty() && fs::path(xdg).is_absolute()) return fs::path(xdg);
  auto home = homeDirectory();
  if (!home) return fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return *home / ".config";
}

Result<fs::path> downloadsDirectory() {
  std::string xdg = environment("XDG_DOWNLOAD_DIR");
  if (!xdg.empty() && fs::path(xdg).is_absolute()) return fs::path(xdg);
  auto home = homeDirectory();
  if (!home) return std::unexpected(home.error());
  return *home / "Downloads";
}

Result<void> createPrivateDirectory(const fs::path& dir) {
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return systemError("mkdir", partial, errno);
  }
  // A folder that was already there is only used when it is the user's own, and then made
  // private again: anyone who can write into it could plant files the program trusts.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return systemError(errno == ENOTDIR ? "mkdir" : "open", dir, errno);
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return systemError("stat", dir, err);
  }
  if (st.st_uid != ::geteuid()) {
    ::close(fd);
    return fail("{} belongs to another user; move it away or make it yours", dir.string());
  }
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    const int err = errno;
    ::close(fd);
    return systemError("chmod", dir, err);
  }
  ::close(fd);
  return {};
}

Result<std::string> readWholeFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return systemError("open", path, errno);
  // Read straight into the text, with room for the whole file and a byte more (the read that
  // finds the end); a file that grows meanwhile doubles the room.
  std::size_t room = 65536;
  if (struct stat st; ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    room = static_cast<std::size_t>(st.st_size) + 1;
  }
  std::string data;
  platform::reserveWithLargePages(data, room);
  for (;;) {
    if (data.size() == room) room *= 2;
    const std::size_t filled = data.size();
    ssize_t n = 0;
    data.resize_and_overwrite(room, [&](char* text, std::size_t) {
      n = ::read(fd, text + filled, room - filled);
      return filled + (n > 0 ? static_cast<std::size_t>(n) : 0);
    });
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return systemError("read", path, err);
    }
    if (n == 0) break;
  }
  ::close(fd);
  return data;
}

namespace {

// Temporary files of writers stopped mid-write. A living writer holds a lock on its own file from
// the moment it makes it; a file only seconds old is left alone too (made, not yet locked).
void removeStaleTemporaries(const fs::path& path) {
  const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code ec;
  const auto old = fs::file_time_type::clock::now() - std::chrono::seconds(10);
  for (const auto& entry : fs::directory_iterator(parent, ec)) {
    if (!isTemporaryFileOf(entry.path(), path)) continue;
    std::error_code timeError;
    if (entry.last_write_time(timeError) > old || timeError) continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(entry.path().c_str());
    ::close(fd);
  }
}

// Writes the bytes to a new temporary file beside `path`, flushed to disk, and answers its name.
Result<fs::path> writeTemporaryFor(const fs::path& path, std::string_view bytes) {
  removeStaleTemporaries(path);
  const fs::path temp = newTemporaryFileFor(path);

  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return systemError("open", temp, errno);
  // Held until the file is closed, just before it is renamed: the file is in use, not left behind.
  ::flock(fd, LOCK_EX);
  auto abandon = [&](std::string_view op, int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return systemError(op, path, err);
  };
  if (!writeAll(fd, bytes)) return abandon("write", errno);
  if (::fsync(fd) != 0) return abandon("sync", errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return systemError("close", path, err);
  }
  return temp;
}

// Makes a rename (or link) in the folder of `path` lasting.
void syncFolderOf(const fs::path& path) {
  fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (int dirfd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
}

}  // namespace

Result<void> replaceFileAtomically(const fs::path& path, std::string_view bytes) {
  auto temp = writeTemporaryFor(path, bytes);
  if (!temp) return std::unexpected(temp.error());
  if (::rename(temp->c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp->c_str());
    return systemError("rename", path, err);
  }
  syncFolderOf(path);
  return {};
}

Result<bool> createFileAtomically(const fs::path& path, std::string_view bytes) {
  if (fileMayExist(path)) return false;
  auto temp = writeTemporaryFor(path, bytes);
  if (!temp) return std::unexpected(temp.error());
  // The rename takes the name only while it is free, in one step. A file system that cannot rename
  // so is given a hard link instead, which takes the name on the same terms.
  int err = 0;
  if (::renameat2(AT_FDCWD, temp->c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    err = errno;
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP) err = ::link(temp->c_str(), path.c_str()) == 0 ? 0 : errno;
    ::unlink(temp->c_str());
  }
  if (err == EEXIST) return false;
  if (err != 0) return systemError("rename", path, err);
  syncFolderOf(path);
  return true;
}

Result<std::string> narrowFilePath(const fs::path& path) { return path.string(); }

Result<std::FILE*> openPrivateAppendFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return systemError("open", path, errno);
  std::FILE* file = ::fdopen(fd, "a");
  if (file == nullptr) {
    int err = errno;
    ::close(fd);
    return systemError("open", path, err);
  }
  return file;
}

bool fileMayExist(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) return true;
  return errno != ENOENT;
}

}  // namespace quorvel::platform
