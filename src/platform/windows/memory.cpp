#include "platform/memory.hpp"

namespace quorvel::platform {

// Windows gives large pages only to memory reserved for them with VirtualAlloc, and only to
// accounts holding the right to lock pages in memory: nothing can be asked for a heap buffer.
void preferLargePages(void*, std::size_t) {}

// Nor does rounding a heap buffer's size change how its pages are served.
std::size_t roomForLargePages(std::size_t bytes) { return bytes; }

}  // namespace quorvel::platform
