// The part of the file services that is the same on every system: the names of the temporary
// files that atomic replacements write first.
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

}  // namespace quorvel::platform
