// The cryptography both programs use, from the operating system's own libraries: random bytes,
// constant-time comparison, HMAC-SHA-256, Base64, AES-GCM and wiping of secrets. Byte strings are
// carried in std::string and std::string_view. OpenSSL does the work on Linux, BCrypt and CryptoAPI
// on Windows; the same tests run against both.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace quorvel::platform {

inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;

// `count` bytes from the system's cryptographic random generator.
Result<std::string> randomBytes(std::size_t count);

// Whether the two byte strings are equal, in a time that depends on their length only, never on
// where they differ. Strings of different lengths are unequal.
bool constantTimeEqual(std::string_view a, std::string_view b);

// HMAC-SHA-256 of the data under the key: 32 bytes.
Result<std::string> hmacSha256(std::string_view key, std::string_view data);

// Standard Base64 (RFC 4648: '+' and '/', padded with '=', no line breaks).
std::string base64Encode(std::string_view bytes);

// AES-GCM with a key of 16, 24 or 32 bytes, a 12-byte nonce and no additional data. The sealed
// form is the ciphertext (as long as the plain text) followed by the 16-byte tag. An empty plain
// text is refused, since its sealed form would be the bare tag, which opening refuses.
Result<std::string> aesGcmSeal(std::string_view key, std::string_view nonce, std::string_view plain);
// Authenticates and decrypts a sealed form. Fails with "cipher: message authentication failed"
// when it was changed, is shorter than the tag plus one byte, or was sealed under another key or
// nonce.
Result<std::string> aesGcmOpen(std::string_view key, std::string_view nonce, std::string_view sealed);
// The same on the caller's buffer, for texts too large to copy: sealing appends the tag (reserve
// room for it to spare a reallocation), opening removes it. On failure the buffer is wiped and
// left empty, so no unauthenticated text survives.
Result<void> aesGcmSealInPlace(std::string_view key, std::string_view nonce, std::string& text);
Result<void> aesGcmOpenInPlace(std::string_view key, std::string_view nonce, std::string& sealed);

// The bytes as lower-case hexadecimal digits.
std::string hexEncode(std::string_view bytes);
// `count` random bytes as 2 × count hexadecimal digits (secrets, tokens, nonces); the raw bytes
// are wiped.
Result<std::string> randomHex(std::size_t count);

// Overwrites the bytes with zeros in a way the compiler may not leave out.
void secureWipe(void* data, std::size_t size);
inline void secureWipe(std::string& bytes) { secureWipe(bytes.data(), bytes.size()); }

}  // namespace quorvel::platform
