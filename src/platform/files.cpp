// The part of the file services that is the same on every system: the names of the temporary
// files that atomic writes make first, and the free name a new file is saved under.
#include "platform/files.hpp"

#include <random>

#include <fmt/format.h>

namespace quorvel::platform {

namespace {
constexpr std::size_t kDigits = 16;  // of the random part, in lower-case hexadecimal
}  // namespace

std::filesystem::path newTemporaryFileFor(const std::filesystem::path& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::filesystem::path temp = target;
  temp += fmt::format(".{:0{}x}.tmp", random(), kDigits);
  return temp;
}

bool isTemporaryFileOf(const std::filesystem::path& candidate, const std::filesystem::path& target) {
  const std::string name = candidate.filename().string();
  const std::string prefix = target.filename().string() + ".";
  if (name.size() != prefix.size() + kDigits + 4 || !name.starts_with(prefix) || !name.ends_with(".tmp")) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + kDigits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Result<std::filesystem::path> saveNewFile(const std::filesystem::path& folder, const std::string& fileName,
                                          std::string_view bytes) {
  const std::filesystem::path name(fileName);
  if (fileName.empty() || name.has_parent_path() || name.has_root_path() || name.filename() != name ||
      fileName == "." || fileName == "..") {
    return fail("not a file name: {}", fileName);
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder)) {
    return fail("{} is not a folder{}", folder.string(), error ? fmt::format(": {}", error.message()) : "");
  }
  const std::string stem = name.stem().string();
  const std::string extension = name.extension().string();
  constexpr int kMostCopies = 1000;
  for (int copy = 1; copy <= kMostCopies; ++copy) {
    const std::filesystem::path path =
        folder / (copy == 1 ? fileName : fmt::format("{} ({}){}", stem, copy, extension));
    auto created = createFileAtomically(path, bytes);
    if (!created) return std::unexpected(created.error());
    if (*created) return path;
  }
  return fail("{} holds {} files named {}: none was replaced", folder.string(), kMostCopies, fileName);
}

}  // namespace quorvel::platform
