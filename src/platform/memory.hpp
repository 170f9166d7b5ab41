// Advice to the system about how the program uses its memory.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace quorvel::platform {

// Asks that the memory of a large, newly reserved buffer be backed by large pages where the system
// offers them on request (Linux's transparent huge pages). Filling such a buffer for the first
// time then takes one fault for each 2 MB instead of one for each 4 KB page, which on some
// machines costs more than the work that fills it. Only advice: the contents and their addresses
// stay as they are, and where the system has nothing of the kind it does nothing.
void preferLargePages(void* data, std::size_t bytes);

// Makes room for `count` elements, the new room advised as above before the elements are moved
// into it (a plain reserve would move them first, and their pages would be ordinary ones).
template <typename T, typename Allocator>
void reserveWithLargePages(std::vector<T, Allocator>& items, std::size_t count) {
  if (count <= items.capacity()) return;
  std::vector<T, Allocator> larger(items.get_allocator());
  larger.reserve(count);
  preferLargePages(larger.data(), count * sizeof(T));
  for (T& item : items) larger.push_back(std::move_if_noexcept(item));
  items.swap(larger);
}

}  // namespace quorvel::platform
