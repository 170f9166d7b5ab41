/*
 * Creates a new, randomly named folder under the system's temporary directory and returns its
 * path. The access list is passed to the creating call itself, so the folder never exists with
 * inherited permissions. Nothing here deletes it afterwards.
 */
#include "platform/temp_folder.hpp"

#include "platform/windows/win32.hpp"

#include <random>

namespace quorvel::platform {

Result<std::filesystem::path> createPrivateTempFolder(std::string_view prefix) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return fail("cannot find the temporary folder: {}", ec.message());
  auto owner = win32::OwnerOnly::create();
  if (!owner) return std::unexpected(owner.error());
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto folder = base / win32::wide(fmt::format("{}-{:08x}{:08x}", prefix, random(), random()));
    // Made with an access list for the owner alone; a name already taken is tried again.
    if (CreateDirectoryW(folder.c_str(), owner->attributes())) return folder;
    // Creation fails on an existing name instead of reusing it, so a returned folder is one this
    // call made.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return fail("cannot create a temporary folder: {}", win32::errorText(GetLastError()));
    }
  }
  return fail("cannot create a temporary folder: every name tried was taken");
}

}  // namespace quorvel::platform
