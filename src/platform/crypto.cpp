// The argument checks of AES-GCM, in one place for both back ends.
#include "platform/crypto.hpp"

#include <climits>

#include "platform/crypto_backend.hpp"

namespace quorvel::platform {
namespace {

Result<void> checkKeyAndNonce(std::string_view key, std::string_view nonce) {
  if (key.size() != 16 && key.size() != 24 && key.size() != 32) return fail("crypto/aes: invalid key size {}", key.size());
  if (nonce.size() != kGcmNonceSize) return fail("cipher: incorrect nonce length given to GCM");
  return {};
}

// What a failed in-place call leaves: nothing.
void wipe(std::string& buffer) {
  secureWipe(buffer.data(), buffer.size());
  buffer.clear();
}

}  // namespace

std::string hexEncode(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text;
}

Result<std::string> randomHex(std::size_t count) {
  auto bytes = randomBytes(count);
  if (!bytes) return std::unexpected(bytes.error());
  std::string text = hexEncode(*bytes);
  secureWipe(*bytes);
  return text;
}

Result<void> aesGcmSealInPlace(std::string_view key, std::string_view nonce, std::string& text) {
  auto sealed = [&]() -> Result<void> {
    if (auto checked = checkKeyAndNonce(key, nonce); !checked) return checked;
    if (text.empty()) return fail("cipher: nothing to seal");
    if (text.size() > INT_MAX - kGcmTagSize) return fail("cipher: text too long to seal");
    return backend::gcmSealInPlace(key, nonce, text);
  }();
  if (!sealed) wipe(text);
  return sealed;
}

Result<void> aesGcmOpenInPlace(std::string_view key, std::string_view nonce, std::string& sealed) {
  auto opened = [&]() -> Result<void> {
    if (auto checked = checkKeyAndNonce(key, nonce); !checked) return checked;
    // A sealed form holds at least one byte of text: the bare tag of an empty text is refused, so
    // that a file cut down to its last 16 bytes never reads as an empty one.
    if (sealed.size() <= kGcmTagSize || sealed.size() > INT_MAX) return fail("cipher: message authentication failed");
    return backend::gcmOpenInPlace(key, nonce, sealed);
  }();
  if (!opened) wipe(sealed);
  return opened;
}

Result<std::string> aesGcmSeal(std::string_view key, std::string_view nonce, std::string_view plain) {
  std::string text;
  text.reserve(plain.size() + kGcmTagSize);
  text.assign(plain);
  if (auto sealed = aesGcmSealInPlace(key, nonce, text); !sealed) return std::unexpected(sealed.error());
  return text;
}

Result<std::string> aesGcmOpen(std::string_view key, std::string_view nonce, std::string_view sealed) {
  std::string text(sealed);
  if (auto opened = aesGcmOpenInPlace(key, nonce, text); !opened) return std::unexpected(opened.error());
  return text;
}

}  // namespace quorvel::platform
