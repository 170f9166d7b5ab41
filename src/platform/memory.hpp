// Advice to the system about how the program uses its memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::platform {

// Asks that the memory of a large, newly reserved buffer be backed by large pages where the system
// offers them on request (Linux's transparent huge pages). Filling such a buffer for the first
// time then takes one fault for each 2 MB instead of one for each 4 KB page, which on some
// machines costs more than the work that fills it. Only advice: the contents and their addresses
// stay as they are, and where the system has nothing of the kind it does nothing.
void preferLargePages(void* data, std::size_t bytes);

// The size to reserve for a buffer of at least `bytes` so that, where large pages are offered, it
// is laid out in whole large pages: from its first byte to its last, none of its memory is then
// served a 4 KB page at a time. Sizes below a large page, and systems without them, keep `bytes`.
std::size_t roomForLargePages(std::size_t bytes);

// Makes room for `count` elements, the new room advised as above before the elements are moved
// into it (a plain reserve would move them first, and their pages would be ordinary ones).
// The room is rounded up to whole large pages as roomForLargePages does.
template <typename T, typename Allocator>
void reserveWithLargePages(std::vector<T, Allocator>& items, std::size_t count) {
  if (count <= items.capacity()) return;
  // Beyond max_size, the reserve below refuses the count.
  const std::size_t room = count <= items.max_size() ? roomForLargePages(count * sizeof(T)) : 0;
  std::vector<T, Allocator> larger(items.get_allocator());
  larger.reserve(std::max(count, room / sizeof(T)));
  // The advice spans the whole room, whose last few bytes hold no whole element.
  preferLargePages(larger.data(), std::max(larger.capacity() * sizeof(T), room));
  for (T& item : items) larger.push_back(std::move_if_noexcept(item));
  items.swap(larger);
}

// Makes room for `count` bytes of a string's text, rounded and advised as above (the buffer holds
// the terminating NUL too); text already there is moved before the advice.
inline void reserveWithLargePages(std::string& text, std::size_t count) {
  text.reserve(roomForLargePages(count + 1) - 1);
  preferLargePages(text.data(), text.capacity() + 1);
}

}  // namespace quorvel::platform
