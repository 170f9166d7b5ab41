#include "platform/memory.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace quorvel::platform {

namespace {
constexpr std::size_t kLargePage = std::size_t{2} << 20;
// What the C library's allocator keeps before and after the bytes of a large buffer: its header
// and alignment, well under this.
constexpr std::size_t kAllocatorEdge = 64;
// Linux 6.1's MADV_COLLAPSE, which older C library headers lack; older kernels refuse it.
#ifdef MADV_COLLAPSE
constexpr int kCollapse = MADV_COLLAPSE;
#else
constexpr int kCollapse = 25;
#endif
}  // namespace

void preferLargePages(void* data, std::size_t bytes) {
  // The advice covers the large pages the buffer fills, but for at most the allocator's few bytes
  // at either end; a page it shares further with other allocations keeps the ordinary pages it has.
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  if (start < kAllocatorEdge) return;
  const std::uintptr_t begin = (start - kAllocatorEdge + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (start + bytes + kAllocatorEdge) & ~(kLargePage - 1);
  if (end <= begin) return;
  // A system without transparent huge pages refuses the advice; the buffer works as it is.
  if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) != 0) return;
  // When the buffer starts right at a large page, the allocator has already written its header
  // there, and that first write gave the page an ordinary 4 KB one: the rest of the large page
  // would then follow 4 KB at a time. It is made a large page now, the header copied over.
  if (begin <= start) (void)::madvise(reinterpret_cast<void*>(begin), kLargePage, kCollapse);
}

std::size_t roomForLargePages(std::size_t bytes) {
  // The allocator maps a buffer this large on its own, in a mapping of the buffer's bytes plus its
  // edge. The kernel starts a mapping that is a whole number of large pages on a large-page
  // boundary; any other length lands on an ordinary page boundary, and the part up to the first
  // large page is then served a 4 KB page at a time.
  if (bytes < kLargePage || bytes > SIZE_MAX / 2) return bytes;
  const std::size_t pages = (bytes + kAllocatorEdge + kLargePage - 1) / kLargePage;
  return pages * kLargePage - kAllocatorEdge;
}

}  // namespace quorvel::platform
