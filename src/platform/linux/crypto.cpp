// Cryptography on Linux: OpenSSL 3.
#include "platform/crypto.hpp"

#include <climits>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "platform/crypto_backend.hpp"

namespace quorvel::platform {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The key's length in bytes picks the AES variant, so 32 bytes means AES-256. Another length gives
// null, which makes the first init call of sealing or opening fail on its fresh context.
const EVP_CIPHER* gcmFor(std::size_t keySize) {
  switch (keySize) {
    case 16: return EVP_aes_128_gcm();
    case 24: return EVP_aes_192_gcm();
    case 32: return EVP_aes_256_gcm();
    default: return nullptr;
  }
}

auto bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
auto bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

Result<std::string> randomBytes(std::size_t count) {
  if (count > INT_MAX) return fail("no random bytes available");
  std::string out(count, '\0');
  // RAND_bytes takes an int count, hence the limit above.
  if (count > 0 && RAND_bytes(bytes(out), static_cast<int>(count)) != 1) return fail("no random bytes available");
  return out;
}

// The lengths are compared openly; for equal lengths the time taken does not depend on where the
// bytes differ.
bool constantTimeEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Result<std::string> hmacSha256(std::string_view key, std::string_view data) {
  std::string digest(32, '\0');
  unsigned int size = 0;
  if (key.size() > INT_MAX ||
      HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes(data), data.size(), bytes(digest), &size) ==
          nullptr ||
      size != digest.size()) {
    return fail("HMAC-SHA-256 failed");
  }
  return digest;
}

std::string base64Encode(std::string_view data) {
  if (data.empty()) return {};
  // Every started group of 3 bytes becomes 4 characters, and EVP_EncodeBlock adds a terminating
  // zero. For 5 bytes that is 4 * 2 + 1 = 9, of which 8 are reported as written and kept.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(bytes(out), bytes(data), static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// OPENSSL_cleanse is used because a plain memset of memory that is not read again may be optimised
// away.
void secureWipe(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

// Turns the text into ciphertext followed by the tag, in the same string. The string grows before
// any pointer into it is taken, since resizing may move its bytes. A nonce must not be used twice
// with the same key.
Result<void> backend::gcmSealInPlace(std::string_view key, std::string_view nonce, std::string& text) {
  const std::size_t textSize = text.size();
  text.resize(textSize + kGcmTagSize);
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0, finalLen = 0;
  // OpenSSL encrypts in place when the input and the output are the same bytes.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), gcmFor(key.size()), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), bytes(text), &len, bytes(text), static_cast<int>(textSize)) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), bytes(text) + len, &finalLen) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize), bytes(text) + textSize) != 1) {
    return fail("cipher: sealing failed");
  }
  return {};
}

// Expects the layout that gcmSealInPlace leaves, so at least kGcmTagSize bytes. On failure the
// string may already hold decrypted but unauthenticated bytes, which the caller must not use.
Result<void> backend::gcmOpenInPlace(std::string_view key, std::string_view nonce, std::string& sealed) {
  const std::size_t textSize = sealed.size() - kGcmTagSize;
  std::string tag = sealed.substr(textSize);
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0, finalLen = 0;
  // The nonce length is set before the nonce itself is given, and the tag before the final call,
  // which is where the tag is checked.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), gcmFor(key.size()), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), bytes(sealed), &len, bytes(sealed), static_cast<int>(textSize)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize), bytes(tag)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), bytes(sealed) + len, &finalLen) != 1) {
    return fail("cipher: message authentication failed");
  }
  sealed.resize(textSize);
  return {};
}

}  // namespace quorvel::platform
