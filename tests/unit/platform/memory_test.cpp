// Memory advice of the platform layer, the same cases for every back end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstddef>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "platform/memory.hpp"

#ifdef __linux__
#include <sys/mman.h>
#endif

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

TEST(Memory, RoomForLargePagesIsAtLeastWhatIsAskedAndAtMostALargePageMore) {
  for (std::size_t bytes : {std::size_t{0}, std::size_t{4096}, 2 * kMegabyte - 1, 2 * kMegabyte, 3 * kMegabyte + 7,
                            43 * kMegabyte, SIZE_MAX / 2 + 1}) {
    const std::size_t room = roomForLargePages(bytes);
    EXPECT_GE(room, bytes);
    EXPECT_LE(room - bytes, 2 * kMegabyte) << bytes;
    if (bytes < 2 * kMegabyte) {
      EXPECT_EQ(room, bytes) << "a small buffer is not enlarged";
    }
  }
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

bool transparentHugePagesOffered() {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(mode, modes);
  return !modes.empty() && modes.find("[never]") == std::string::npos;
}

TEST(Memory, LargePagesAreAskedForThePagesTheBufferFills) {
  if (!transparentHugePagesOffered()) GTEST_SKIP() << "no transparent huge pages here";
  // Sub-buffers of a larger one, placed by hand relative to its large pages.
  struct Case {
    std::size_t offset;  // of the sub-buffer from a large-page boundary
    bool headAdvised;    // the large page holding its first byte
  };
  for (const Case c : {Case{16, true}, Case{4096, false}}) {
    std::vector<char> buffer(24 * kMegabyte);
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t boundary = (start + 2 * kMegabyte - 1) & ~(2 * kMegabyte - 1);
    preferLargePages(reinterpret_cast<void*>(boundary + c.offset), 8 * kMegabyte);
    EXPECT_EQ(mappingFlags(boundary).find(" hg") != std::string::npos, c.headAdvised)
        << "a sub-buffer " << c.offset << " bytes into a large page";
    EXPECT_NE(mappingFlags(boundary + 2 * kMegabyte).find(" hg"), std::string::npos) << c.offset;
    EXPECT_EQ(mappingFlags(boundary + 10 * kMegabyte).find(" hg"), std::string::npos)
        << "the page the sub-buffer ends in is shared with much more";
  }
}

// True when the kernel starts a fresh mapping of whole large pages on a large-page boundary.
bool largeMappingsAligned() {
  for (int attempt = 0; attempt < 4; ++attempt) {
    void* mapping = ::mmap(nullptr, 4 * kMegabyte, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return false;
    const bool aligned = reinterpret_cast<std::uintptr_t>(mapping) % (2 * kMegabyte) == 0;
    ::munmap(mapping, 4 * kMegabyte);
    if (!aligned) return false;
  }
  return true;
}

TEST(Memory, RoomReservedForLargePagesIsAdvisedFromItsFirstByteToItsLast) {
  if (!transparentHugePagesOffered() || !largeMappingsAligned()) {
    GTEST_SKIP() << "large pages are not offered here, or not aligned to";
  }
  struct Element {
    char bytes[216];
  };
  // Rooms beyond 32 MB: the C library serves those from a mapping of their own whatever it freed
  // before, while a smaller one may come from its heap.
  for (std::size_t count : {std::size_t{200000}, std::size_t{400000}}) {
    std::vector<Element> items(3);
    reserveWithLargePages(items, count);
    ASSERT_GE(items.capacity(), count);
    const auto first = reinterpret_cast<std::uintptr_t>(items.data());
    const auto last = first + items.capacity() * sizeof(Element) - 1;
    EXPECT_NE(mappingFlags(first).find(" hg"), std::string::npos) << count << " elements: the first byte";
    EXPECT_NE(mappingFlags(last).find(" hg"), std::string::npos) << count << " elements: the last byte";
  }
}
#endif

}  // namespace
}  // namespace quorvel::platform
