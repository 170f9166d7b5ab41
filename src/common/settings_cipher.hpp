// AES-GCM sealing of settings files: the sealed form is the ciphertext (as long as the plain text)
// followed by the 16-byte tag, with no header and no stored nonce.
#pragma once

#include <string>
#include <string_view>

#include "common/error.hpp"

namespace quorvel {

class SettingsCipher {
 public:
  // Decodes the key text (hexadecimal) and checks that it gives an AES key (16, 24 or 32 bytes;
  // the build supplies 16, for AES-128).
  static Result<SettingsCipher> create(std::string_view keyHex);

  // Seals with the nonce given as 24 hexadecimal digits (12 bytes).
  Result<std::string> seal(std::string_view nonceHex, std::string_view plain) const;
  // Authenticates and decrypts; fails when the bytes were changed, cut short, or sealed with
  // another key or nonce.
  Result<std::string> open(std::string_view nonceHex, std::string_view sealed) const;
  // The same on the caller's buffer (a store of many megabytes is not copied): sealing appends the
  // tag, opening removes it; a failure leaves the buffer wiped and empty.
  Result<void> sealInPlace(std::string_view nonceHex, std::string& text) const;
  Result<void> openInPlace(std::string_view nonceHex, std::string& sealed) const;

  static constexpr std::size_t tagSize = 16;
  static constexpr std::size_t nonceSize = 12;

  ~SettingsCipher();
  SettingsCipher(SettingsCipher&& other) noexcept;
  SettingsCipher& operator=(SettingsCipher&& other) noexcept;
  SettingsCipher(const SettingsCipher&) = delete;
  SettingsCipher& operator=(const SettingsCipher&) = delete;

 private:
  SettingsCipher() = default;
  std::string key_;
};

// Decodes hexadecimal text into bytes.
Result<std::string> decodeHex(std::string_view hex);

// The cipher of the build's settings key.
Result<SettingsCipher> createCipher();

}  // namespace quorvel
