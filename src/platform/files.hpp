// File-system services that differ between operating systems: the per-user folders and
// whole-file reads and writes.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace quorvel::platform {

// The per-user configuration folder ($XDG_CONFIG_HOME, else ~/.config on Linux).
Result<std::filesystem::path> configDirectory();
// The user's home folder ($HOME).
Result<std::filesystem::path> homeDirectory();
// The user's downloads folder ($XDG_DOWNLOAD_DIR, else ~/Downloads on Linux).
Result<std::filesystem::path> downloadsDirectory();

// Creates the folder and any missing parents; a folder created here is accessible to its owner only.
Result<void> createPrivateDirectory(const std::filesystem::path& dir);

// Reads a whole file.
Result<std::string> readWholeFile(const std::filesystem::path& path);

// Replaces the whole content of a file in one step: the bytes go to a new file in the same folder,
// which is flushed to disk and then renamed over the old one. A failure at any point leaves the old
// content (or no file) in place. The file is readable and writable by its owner only.
// The new file is named "<name>.<16 hex digits>.tmp". Such files that an earlier writer left
// behind (it was stopped mid-write) are removed first, unless a writer still holds them: a
// crash leaves no stray copy of the content for long.
Result<void> replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Writes a new file in one step as replaceFileAtomically does, but never over another: answers
// false, and leaves nothing behind, when something of that name is there already (also when it
// appears while the bytes are being written).
Result<bool> createFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Saves the bytes as a new file in `folder` (made when missing) under `fileName`, or when that is
// taken under the first free "<stem> (2)<extension>", "<stem> (3)<extension>", ...; answers the
// path written. Nothing already in the folder is replaced. `fileName` is a name alone: one that
// names a folder too is refused.
Result<std::filesystem::path> saveNewFile(const std::filesystem::path& folder, const std::string& fileName,
                                          std::string_view bytes);

// A new name for a temporary file of replaceFileAtomically for `target`, beside it.
std::filesystem::path newTemporaryFileFor(const std::filesystem::path& target);

// Whether `candidate` is a temporary file of replaceFileAtomically for `target` (by its name).
bool isTemporaryFileOf(const std::filesystem::path& candidate, const std::filesystem::path& target);

// The path as the C library's narrow file functions (fopen) take it, for libraries that open
// files only so: the path itself on Linux; on Windows its form in the system's code page, or where
// a character has no form there the short form of the path (which must exist). An error when
// neither names it exactly.
Result<std::string> narrowFilePath(const std::filesystem::path& path);

// Opens a file for appending, creating it readable and writable by its owner only.
Result<std::FILE*> openPrivateAppendFile(const std::filesystem::path& path);

// False only when the file system says the file does not exist; any other failure of the query
// counts as existing (the read that follows reports the real problem).
bool fileMayExist(const std::filesystem::path& path);

}  // namespace quorvel::platform
