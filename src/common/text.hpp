// Small helpers for UTF-8 text.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel {

// The text cut to at most `limit` bytes, never inside a UTF-8 sequence.
inline std::string_view cutAtCharacter(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace quorvel
