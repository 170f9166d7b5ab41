// Advice to the system about how the program uses its memory.
#pragma once

#include <cstddef>

namespace quorvel::platform {

// Asks that the memory of a large, newly reserved buffer be backed by large pages where the system
// offers them on request (Linux's transparent huge pages). Filling such a buffer for the first
// time then takes one fault for each 2 MB instead of one for each 4 KB page, which on some
// machines costs more than the work that fills it. Only advice: the contents and their addresses
// stay as they are, and where the system has nothing of the kind it does nothing.
void preferLargePages(void* data, std::size_t bytes);

}  // namespace quorvel::platform
