/*
 * Makes a uniquely named folder by giving mkdtemp a template under the system's temporary
 * directory, or under /tmp when that cannot be determined.
 */
#include "platform/temp_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace quorvel::platform {

Result<std::filesystem::path> createPrivateTempFolder(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable, NUL-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp makes the folder with mode 0700.
  if (::mkdtemp(buffer.data()) == nullptr) return fail("cannot create a temporary folder: {}", std::strerror(errno));
  return std::filesystem::path(buffer.data());
}

}  // namespace quorvel::platform
