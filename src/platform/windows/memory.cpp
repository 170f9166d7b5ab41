#include "platform/memory.hpp"

namespace quorvel::platform {

// Windows gives large pages only to memory reserved for them with VirtualAlloc, and only to
// accounts holding the right to lock pages in memory: nothing can be asked for a heap buffer.
void preferLargePages(void*, std::size_t) {}

}  // namespace quorvel::platform
