// Cryptography on Windows: BCrypt (CNG) for random bytes, HMAC-SHA-256 and AES-GCM, CryptoAPI for
// Base64.
#include "platform/crypto.hpp"

#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <new>
#include <stdexcept>

#include "platform/crypto_backend.hpp"

namespace quorvel::platform {
namespace {

// BCrypt's parameters are not const-qualified; it only reads its inputs.
PUCHAR input(std::string_view s) { return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data())); }
PUCHAR output(std::string& s) { return reinterpret_cast<PUCHAR>(s.data()); }

// Closes the provider and key handles when they go out of scope.
struct Algorithm {
  BCRYPT_ALG_HANDLE handle = nullptr;
  ~Algorithm() {
    if (handle != nullptr) BCryptCloseAlgorithmProvider(handle, 0);
  }
};
struct Key {
  BCRYPT_KEY_HANDLE handle = nullptr;
  ~Key() {
    if (handle != nullptr) BCryptDestroyKey(handle);
  }
};
struct Hash {
  BCRYPT_HASH_HANDLE handle = nullptr;
  ~Hash() {
    if (handle != nullptr) BCryptDestroyHash(handle);
  }
};

// An AES key in GCM chaining mode.
bool gcmKey(std::string_view key, Algorithm& algorithm, Key& handle) {
  return BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm.handle, BCRYPT_AES_ALGORITHM, nullptr, 0)) &&
         BCRYPT_SUCCESS(BCryptSetProperty(algorithm.handle, BCRYPT_CHAINING_MODE,
                                          reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                                          sizeof(BCRYPT_CHAIN_MODE_GCM), 0)) &&
         BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(algorithm.handle, &handle.handle, nullptr, 0, input(key),
                                                   static_cast<ULONG>(key.size()), 0));
}

BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO gcmInfo(std::string_view nonce, PUCHAR tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = input(nonce);
  info.cbNonce = static_cast<ULONG>(nonce.size());
  info.pbTag = tag;
  info.cbTag = static_cast<ULONG>(kGcmTagSize);
  return info;
}

}  // namespace

Result<std::string> randomBytes(std::size_t count) {
  if (count > ULONG_MAX) return fail("no random bytes available");
  std::string out(count, '\0');
  if (count > 0 && !BCRYPT_SUCCESS(BCryptGenRandom(nullptr, output(out), static_cast<ULONG>(count),
                                                   BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return fail("no random bytes available");
  }
  return out;
}

// Windows offers no constant-time comparison: every byte is compared, and the differences are
// gathered without branching on them.
bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

Result<std::string> hmacSha256(std::string_view key, std::string_view data) {
  Algorithm algorithm;
  Hash hash;
  std::string digest(32, '\0');
  if (key.size() > ULONG_MAX || data.size() > ULONG_MAX ||
      !BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm.handle, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                  BCRYPT_ALG_HANDLE_HMAC_FLAG)) ||
      !BCRYPT_SUCCESS(BCryptCreateHash(algorithm.handle, &hash.handle, nullptr, 0, input(key),
                                       static_cast<ULONG>(key.size()), 0)) ||
      !BCRYPT_SUCCESS(BCryptHashData(hash.handle, input(data), static_cast<ULONG>(data.size()), 0)) ||
      !BCRYPT_SUCCESS(BCryptFinishHash(hash.handle, output(digest), static_cast<ULONG>(digest.size()), 0))) {
    return fail("HMAC-SHA-256 failed");
  }
  return digest;
}

// CryptBinaryToStringA fails only when it cannot allocate or the input is too long for it; those
// are reported as std::string reports them, by exception.
std::string base64Encode(std::string_view data) {
  if (data.empty()) return {};
  if (data.size() > MAXDWORD / 2) throw std::length_error("text too long for Base64");
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  const auto* in = reinterpret_cast<const BYTE*>(data.data());
  DWORD size = 0;
  if (!CryptBinaryToStringA(in, static_cast<DWORD>(data.size()), flags, nullptr, &size)) throw std::bad_alloc();
  std::string out(size, '\0');
  if (!CryptBinaryToStringA(in, static_cast<DWORD>(data.size()), flags, out.data(), &size)) throw std::bad_alloc();
  out.resize(size);  // without the terminating zero
  return out;
}

void secureWipe(void* data, std::size_t size) { SecureZeroMemory(data, size); }

// BCryptEncrypt and BCryptDecrypt work in place when the input and the output are the same buffer.
Result<void> backend::gcmSealInPlace(std::string_view key, std::string_view nonce, std::string& text) {
  Algorithm algorithm;
  Key handle;
  const std::size_t textSize = text.size();
  text.resize(textSize + kGcmTagSize);
  auto info = gcmInfo(nonce, output(text) + textSize);
  ULONG written = 0;
  if (!gcmKey(key, algorithm, handle) ||
      !BCRYPT_SUCCESS(BCryptEncrypt(handle.handle, output(text), static_cast<ULONG>(textSize), &info, nullptr, 0,
                                    output(text), static_cast<ULONG>(textSize), &written, 0)) ||
      written != textSize) {
    return fail("cipher: sealing failed");
  }
  return {};
}

Result<void> backend::gcmOpenInPlace(std::string_view key, std::string_view nonce, std::string& sealed) {
  Algorithm algorithm;
  Key handle;
  const std::size_t textSize = sealed.size() - kGcmTagSize;
  std::string tag = sealed.substr(textSize);
  auto info = gcmInfo(nonce, output(tag));
  ULONG written = 0;
  if (!gcmKey(key, algorithm, handle) ||
      !BCRYPT_SUCCESS(BCryptDecrypt(handle.handle, output(sealed), static_cast<ULONG>(textSize), &info, nullptr, 0,
                                    output(sealed), static_cast<ULONG>(textSize), &written, 0)) ||
      written != textSize) {
    return fail("cipher: message authentication failed");
  }
  sealed.resize(textSize);
  return {};
}

}  // namespace quorvel::platform
