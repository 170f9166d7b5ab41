// Memory advice of the platform layer, the same cases for every back end.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "platform/memory.hpp"

namespace quorvel::platform {
namespace {

constexpr std::size_t kMegabyte = std::size_t{1} << 20;

TEST(Memory, AdviceLeavesTheBufferAndItsContentsAsTheyAre) {
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, 3 * kMegabyte - 5, 17 * kMegabyte + 3}) {
    std::vector<std::uint32_t> buffer(size / sizeof(std::uint32_t));
    std::iota(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(buffer.size() / 2), 1u);
    preferLargePages(buffer.data(), buffer.size() * sizeof(std::uint32_t));
    std::iota(buffer.begin() + static_cast<std::ptrdiff_t>(buffer.size() / 2), buffer.end(),
              static_cast<std::uint32_t>(buffer.size() / 2 + 1));
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], i + 1) << "buffer of " << size << " bytes, word " << i;
    }
  }
  preferLargePages(nullptr, 0);
}

#ifdef __linux__
// The flags the kernel keeps for the mapping that holds an address ("hg": huge pages advised).
std::string mappingFlags(std::uintptr_t address) {
  std::ifstream maps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(maps, line)) {
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> start >> dash >> end && dash == '-') inside = start <= address && address < end;
    if (inside && line.starts_with("VmFlags:")) return line;
  }
  return {};
}

TEST(Memory, LargePagesAreAskedForTheWholeLargePagesInside) {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(mode, modes);
  if (modes.empty() || modes.find("[never]") != std::string::npos) GTEST_SKIP() << "no transparent huge pages here";

  std::vector<char> buffer(16 * kMegabyte);
  const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t firstLargePage = (start + 2 * kMegabyte - 1) & ~(2 * kMegabyte - 1);
  preferLargePages(buffer.data(), buffer.size());
  EXPECT_NE(mappingFlags(firstLargePage + kMegabyte).find(" hg"), std::string::npos);
  if (firstLargePage != start) {
    EXPECT_EQ(mappingFlags(start).find(" hg"), std::string::npos) << "the partial page before it is left alone";
  }
}
#endif

}  // namespace
}  // namespace quorvel::platform
