/*
 * Holds the settings key and runs AES-GCM with it over settings text, either into a new string or
 * within the caller's buffer. Key and nonce arrive as hex and are decoded first, so malformed hex
 * is reported before any text is touched. A cipher comes from create, can be moved, and wipes its
 * key when destroyed.
 */
#include "common/settings_cipher.hpp"

#include "platform/crypto.hpp"
#include "quorvel/build_config.hpp"

namespace quorvel {
namespace {

// Returns -1 for anything but a hex digit, which decodeHex tests for by sign.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<std::string> decodeHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return fail("encoding/hex: odd length hex string");
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = hexValue(hex[2 * i]), lo = hexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return fail("encoding/hex: invalid byte in hex string");
    // The first digit gives the high half: "4f" becomes 4 * 16 + 15 = 79.
    out[i] = static_cast<char>(hi << 4 | lo);
  }
  return out;
}

Result<SettingsCipher> SettingsCipher::create(std::string_view keyHex) {
  auto key = decodeHex(keyHex);
  if (!key) return std::unexpected(key.error());
  // AES takes keys of 128, 192 or 256 bits, which are these byte counts.
  if (key->size() != 16 && key->size() != 24 && key->size() != 32) {
    platform::secureWipe(*key);
    return fail("crypto/aes: invalid key size {}", key->size());
  }
  SettingsCipher cipher;
  cipher.key_ = std::move(*key);
  return cipher;
}

SettingsCipher::~SettingsCipher() {
  if (!key_.empty()) platform::secureWipe(key_);
}
// A moved-from string has unspecified content; clearing it makes the source count as holding no
// key.
SettingsCipher::SettingsCipher(SettingsCipher&& other) noexcept : key_(std::move(other.key_)) { other.key_.clear(); }
SettingsCipher& SettingsCipher::operator=(SettingsCipher&& other) noexcept {
  // Without this test, assigning a cipher to itself would wipe its own key.
  if (this != &other) {
    if (!key_.empty()) platform::secureWipe(key_);
    key_ = std::move(other.key_);
    other.key_.clear();
  }
  return *this;
}

Result<std::string> SettingsCipher::seal(std::string_view nonceHex, std::string_view plain) const {
  auto nonce = decodeHex(nonceHex);
  if (!nonce) return std::unexpected(nonce.error());
  return platform::aesGcmSeal(key_, *nonce, plain);
}

Result<std::string> SettingsCipher::open(std::string_view nonceHex, std::string_view sealed) const {
  auto nonce = decodeHex(nonceHex);
  if (!nonce) return std::unexpected(nonce.error());
  return platform::aesGcmOpen(key_, *nonce, sealed);
}

Result<void> SettingsCipher::sealInPlace(std::string_view nonceHex, std::string& text) const {
  auto nonce = decodeHex(nonceHex);
  if (!nonce) return std::unexpected(nonce.error());
  return platform::aesGcmSealInPlace(key_, *nonce, text);
}

Result<void> SettingsCipher::openInPlace(std::string_view nonceHex, std::string& sealed) const {
  auto nonce = decodeHex(nonceHex);
  if (!nonce) return std::unexpected(nonce.error());
  return platform::aesGcmOpenInPlace(key_, *nonce, sealed);
}

Result<SettingsCipher> createCipher() { return SettingsCipher::create(build::settingsKeyHex); }

}  // namespace quorvel
