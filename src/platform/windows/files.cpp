#include "platform/files.hpp"

// The system's own headers come after windows.h.
#include "platform/windows/win32.hpp"

#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <optional>
#include <cstdlib>

namespace quorvel::platform {
namespace fs = std::filesystem;
using win32::failure;

namespace {

// A folder the environment names (Windows sets these for every user), else the known folder.
Result<fs::path> userFolder(const wchar_t* variable, const KNOWNFOLDERID& folder, std::string_view what) {
  if (variable != nullptr) {
    if (const wchar_t* value = _wgetenv(variable); value != nullptr && fs::path(value).is_absolute()) {
      return fs::path(value);
    }
  }
  wchar_t* found = nullptr;
  const HRESULT result = SHGetKnownFolderPath(folder, KF_FLAG_DEFAULT, nullptr, &found);
  if (FAILED(result) || found == nullptr) {
    if (found != nullptr) CoTaskMemFree(found);
    return fail("the {} folder is not defined", what);
  }
  fs::path path(found);
  CoTaskMemFree(found);
  return path;
}

bool isMissing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

}  // namespace

Result<fs::path> homeDirectory() { return userFolder(L"USERPROFILE", FOLDERID_Profile, "home"); }

Result<fs::path> configDirectory() { return userFolder(L"LOCALAPPDATA", FOLDERID_LocalAppData, "local application data"); }

Result<fs::path> downloadsDirectory() { return userFolder(nullptr, FOLDERID_Downloads, "downloads"); }

Result<void> createPrivateDirectory(const fs::path& dir) {
  auto owner = win32::OwnerOnly::create();
  if (!owner) return std::unexpected(owner.error());
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    // Drive and root ("C:", "\") need no creating.
    if (!partial.has_relative_path()) continue;
    if (!CreateDirectoryW(partial.c_str(), owner->attributes()) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return failure("mkdir", partial);
    }
  }
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failure("stat", dir);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return failure("mkdir", dir, ERROR_DIRECTORY);
  return {};
}

Result<std::string> readWholeFile(const fs::path& path) {
  win32::Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return failure("open", path);
  // Read straight into the text, with room for the whole file and a byte more (the read that
  // finds the end); a file that grows meanwhile doubles the room. One read takes at most 1 GiB.
  std::size_t room = 65536;
  if (LARGE_INTEGER size; GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    room = static_cast<std::size_t>(size.QuadPart) + 1;
  }
  std::string data;
  for (;;) {
    if (data.size() == room) room *= 2;
    const std::size_t filled = data.size();
    DWORD got = 0;
    BOOL read = FALSE;
    data.resize_and_overwrite(room, [&](char* text, std::size_t) {
      const auto ask = static_cast<DWORD>(std::min<std::size_t>(room - filled, std::size_t{1} << 30));
      read = ReadFile(file.get(), text + filled, ask, &got, nullptr);
      return filled + (read ? got : 0);
    });
    if (!read) return failure("read", path);
    if (got == 0) break;
  }
  return data;
}

namespace {

// Temporary files of writers stopped mid-write. A living writer's file is open without sharing
// from the moment it is made, so it cannot be deleted: only abandoned ones go.
void removeStaleTemporaries(const fs::path& path) {
  const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(parent, ec)) {
    if (isTemporaryFileOf(entry.path(), path)) DeleteFileW(entry.path().c_str());
  }
}

// Writes the bytes to a new temporary file beside `path`, flushed to disk, and answers its name.
Result<fs::path> writeTemporaryFor(const fs::path& path, std::string_view bytes) {
  removeStaleTemporaries(path);
  const fs::path temp = newTemporaryFileFor(path);
  auto owner = win32::OwnerOnly::create();
  if (!owner) return std::unexpected(owner.error());
  win32::Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, owner->attributes(), CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return failure("open", temp);
  auto abandon = [&](std::string_view operation, DWORD code) {
    file.reset();
    DeleteFileW(temp.c_str());
    return failure(operation, path, code);
  };
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(file.get(), bytes.data(), chunk, &wrote, nullptr) || wrote == 0) return abandon("write", GetLastError());
    bytes.remove_prefix(wrote);
  }
  if (!FlushFileBuffers(file.get())) return abandon("sync", GetLastError());
  return temp;
}

}  // namespace

Result<void> replaceFileAtomically(const fs::path& path, std::string_view bytes) {
  auto temp = writeTemporaryFor(path, bytes);
  if (!temp) return std::unexpected(temp.error());
  // Replaces the old file in one step, and returns only once the rename is on the disk.
  if (!MoveFileExW(temp->c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    DeleteFileW(temp->c_str());
    return failure("rename", path, code);
  }
  return {};
}

Result<bool> createFileAtomically(const fs::path& path, std::string_view bytes) {
  if (fileMayExist(path)) return false;
  auto temp = writeTemporaryFor(path, bytes);
  if (!temp) return std::unexpected(temp.error());
  // Without MOVEFILE_REPLACE_EXISTING the rename takes the name only while it is free.
  if (!MoveFileExW(temp->c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    DeleteFileW(temp->c_str());
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
    return failure("rename", path, code);
  }
  return true;
}

namespace {

// The text in the system's code page, when every character has a form there.
std::optional<std::string> inSystemCodePage(const std::wstring& text) {
  if (text.empty()) return std::string();
  // A code page of UTF-8 names every character (and takes no question of defaults).
  if (GetACP() == CP_UTF8) return win32::narrow(text);
  const int length = static_cast<int>(text.size());
  BOOL defaulted = FALSE;
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), length, nullptr, 0, nullptr, &defaulted);
  if (size <= 0 || defaulted) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), length, out.data(), size, nullptr, &defaulted) != size ||
      defaulted) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

Result<std::string> narrowFilePath(const fs::path& path) {
  if (auto named = inSystemCodePage(path.native())) return *named;
  const DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (size > 0) {
    std::wstring shortPath(size, L'\0');
    const DWORD length = GetShortPathNameW(path.c_str(), shortPath.data(), size);
    if (length > 0 && length < size) {
      shortPath.resize(length);
      if (auto named = inSystemCodePage(shortPath)) return *named;
    }
  }
  return fail("{}: the system's code page cannot name this path and it has no short name", win32::narrow(path.native()));
}

Result<std::FILE*> openPrivateAppendFile(const fs::path& path) {
  auto owner = win32::OwnerOnly::create();
  if (!owner) return std::unexpected(owner.error());
  HANDLE handle = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, owner->attributes(),
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failure("open", path);
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return failure("open", path, ERROR_TOO_MANY_OPEN_FILES);
  }
  std::FILE* file = _fdopen(fd, "ab");
  if (file == nullptr) {
    _close(fd);
    return failure("open", path, ERROR_INVALID_HANDLE);
  }
  return file;
}

bool fileMayExist(const fs::path& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  return !isMissing(GetLastError());
}

}  // namespace quorvel::platform
