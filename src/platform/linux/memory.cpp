#include "platform/memory.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace quorvel::platform {

void preferLargePages(void* data, std::size_t bytes) {
  // The advice covers whole large pages inside the buffer: its edges share their pages with other
  // allocations, which keep the ordinary pages they have.
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kLargePage - 1);
  // A system without transparent huge pages refuses the advice; the buffer works as it is.
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace quorvel::platform
