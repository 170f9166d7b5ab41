// What each operating system's cryptography back end supplies beside the functions of crypto.hpp:
// AES-GCM on arguments that platform/crypto.cpp has already checked (key of 16, 24 or 32 bytes,
// 12-byte nonce, a text of at least one byte and at most INT_MAX bytes, a sealed form longer than
// the tag).
#pragma once

#include <string>
#include <string_view>

#include "common/error.hpp"

namespace quorvel::platform::backend {

// Both work on the caller's buffer: sealing appends the tag to the text it encrypts, opening drops
// it from the text it decrypts. The caller wipes the buffer when they fail.
Result<void> gcmSealInPlace(std::string_view key, std::string_view nonce, std::string& text);
Result<void> gcmOpenInPlace(std::string_view key, std::string_view nonce, std::string& sealed);

}  // namespace quorvel::platform::backend
