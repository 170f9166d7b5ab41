#include "common/settings_cipher.hpp"

#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "quorvel/build_config.hpp"

namespace quorvel {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const EVP_CIPHER* gcmFor(std::size_t keySize) {
  switch (keySize) {
    case 16: return EVP_aes_128_gcm();
    case 24: return EVP_aes_192_gcm();
    case 32: return EVP_aes_256_gcm();
    default: return nullptr;
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

auto bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
auto bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

Result<std::string> decodeHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return fail("encoding/hex: odd length hex string");
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = hexValue(hex[2 * i]), lo = hexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return fail("encoding/hex: invalid byte in hex string");
    out[i] = static_cast<char>(hi << 4 | lo);
  }
  return out;
}

Result<SettingsCipher> SettingsCipher::create(std::string_view keyHex) {
  auto key = decodeHex(keyHex);
  if (!key) return std::unexpected(key.error());
  if (gcmFor(key->size()) == nullptr) {
    OPENSSL_cleanse(key->data(), key->size());
    return fail("crypto/aes: invalid key size {}", key->size());
  }
  SettingsCipher cipher;
  cipher.key_ = std::move(*key);
  return cipher;
}

SettingsCipher::~SettingsCipher() {
  if (!key_.empty()) OPENSSL_cleanse(key_.data(), key_.size());
}
SettingsCipher::SettingsCipher(SettingsCipher&& other) noexcept : key_(std::move(other.key_)) { other.key_.clear(); }
SettingsCipher& SettingsCipher::operator=(SettingsCipher&& other) noexcept {
  if (this != &other) {
    if (!key_.empty()) OPENSSL_cleanse(key_.data(), key_.size());
    key_ = std::move(other.key_);
    other.key_.clear();
  }
  return *this;
}

Result<std::string> SettingsCipher::seal(std::string_view nonceHex, std::string_view plain) const {
  auto nonce = decodeHex(nonceHex);
  if (!nonce) return std::unexpected(nonce.error());
  if (nonce->size() != nonceSize) return fail("cipher: incorrect nonce length given to GCM");

  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string out(plain.size() + tagSize, '\0');
  int len = 0, finalLen = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), gcmFor(key_.size()), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceSize), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key_), bytes(*nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), bytes(out), &len, bytes(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), bytes(out) + len, &finalLen) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize),
                          bytes(out) + plain.size()) != 1) {
    return fail("cipher: sealing failed");
  }
  return out;
}

Result<std::string> SettingsCipher::open(std::string_view nonceHex, std::string_view sealed) const {
  auto nonce = decodeHex(nonceHex);
  if (!nonce) return std::unexpected(nonce.error());
  if (nonce->size() != nonceSize) return fail("cipher: incorrect nonce length given to GCM");
  if (sealed.size() < tagSize) return fail("cipher: message authentication failed");

  std::size_t textSize = sealed.size() - tagSize;
  std::string tag(sealed.substr(textSize));
  std::string out(textSize, '\0');
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0, finalLen = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), gcmFor(key_.size()), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceSize), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key_), bytes(*nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), bytes(out), &len, bytes(sealed), static_cast<int>(textSize)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), bytes(tag)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), bytes(out) + len, &finalLen) != 1) {
    OPENSSL_cleanse(out.data(), out.size());
    return fail("cipher: message authentication failed");
  }
  return out;
}

Result<SettingsCipher> createCipher() { return SettingsCipher::create(build::settingsKeyHex); }

}  // namespace quorvel
