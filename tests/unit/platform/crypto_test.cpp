// The cryptography of the platform layer. The same program runs on Linux (OpenSSL) and, under
// Wine, on Windows (BCrypt): the known answers show that both back ends give the same bytes.
#include "platform/crypto.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quorvel::platform {
namespace {

// Two digits make one byte, so "fbff" gives the bytes 0xfb and 0xff. The bound on i + 1 leaves out
// an odd digit at the end, and an empty text gives an empty string.
std::string fromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string toHex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  // The bytes are taken as unsigned: where char is signed, 0xfb would be negative and its shifted
  // value would index before the table. As unsigned it gives 15 and 11, so "fb".
  for (unsigned char b : bytes) {
    hex.push_back(digits[b >> 4]);
    hex.push_back(digits[b & 15]);
  }
  return hex;
}

// Wine's BCrypt has AES-GCM with 128- and 256-bit keys only (Windows has all three key sizes).
bool underWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  // Wine's own ntdll exports this function and the one of Windows does not, so finding it tells
  // the two apart.
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// The key, nonce and sealed form are hexadecimal and go through fromHex before use. The plain text
// is raw bytes in a std::string because some cases are all zero bytes, which a C string would end
// at once.
struct GcmCase {
  const char* name;
  const char* key;
  const char* nonce;
  std::string plain;  // bytes
  const char* sealed;  // ciphertext then tag, hexadecimal
};

// NIST's GCM test cases 2, 3, 8 and 14 (no additional data), and a settings file as the build seals
// it: a 16-byte key, a 12-byte nonce, compact JSON in, ciphertext and tag out.
const std::vector<GcmCase> gcmCases = {
    {"aes128 zeros", "00000000000000000000000000000000", "000000000000000000000000", std::string(16, '\0'),
     "0388dace60b6a392f328c2b971b2fe78ab6e47d42cec13bdf53a67b21257bddf"},
    {"aes128 four blocks", "feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     fromHex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aed"
             "f5aa0de657ba637b391aafd255"),
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac9"
     "73d58e091473f59854d5c2af327cd64a62cf35abd2ba6fab4"},
    {"aes192 zeros", "000000000000000000000000000000000000000000000000", "000000000000000000000000",
     std::string(16, '\0'), "98e7247c07f0fe411c267e4384b0f6002ff58d80033927ab8ef4d4587514f0fb"},
    {"aes256 zeros", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     std::string(16, '\0'), "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
    {"settings file", "000102030405060708090a0b0c0d0e0f", "f0f1f2f3f4f5f6f7f8f9fafb", R"({"bills":[]})",
     "6a38841a56b4165609a762cd8569101b8de696422f9fc7c8fc87fc8e"},
};

TEST(Crypto, AesGcmSealsToKnownBytesAndOpensThem) {
  for (const auto& c : gcmCases) {
    SCOPED_TRACE(c.name);
    // A 192-bit key is 24 bytes, 48 digits in the table.
    if (underWine() && fromHex(c.key).size() == 24) {
      // Refused as a failure there, never answered with other bytes.
      EXPECT_EQ(aesGcmSeal(fromHex(c.key), fromHex(c.nonce), c.plain).error().message, "cipher: sealing failed");
      EXPECT_FALSE(aesGcmOpen(fromHex(c.key), fromHex(c.nonce), fromHex(c.sealed)));
      continue;
    }
    auto sealed = aesGcmSeal(fromHex(c.key), fromHex(c.nonce), c.plain);
    ASSERT_TRUE(sealed) << sealed.error().message;
    EXPECT_EQ(toHex(*sealed), c.sealed);
    // Opening starts from the known bytes, not from what was just sealed, so a mistake made alike
    // in sealing and opening cannot cancel itself out.
    auto opened = aesGcmOpen(fromHex(c.key), fromHex(c.nonce), fromHex(c.sealed));
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(*opened, c.plain);
    // The same bytes when the text is sealed and opened where it stands.
    std::string buffer = c.plain;
    // The buffer grows by the 16-byte tag and shrinks back on opening: the settings file goes from
    // 12 bytes to 28 and back to 12.
    ASSERT_TRUE(aesGcmSealInPlace(fromHex(c.key), fromHex(c.nonce), buffer));
    EXPECT_EQ(toHex(buffer), c.sealed);
    ASSERT_TRUE(aesGcmOpenInPlace(fromHex(c.key), fromHex(c.nonce), buffer));
    EXPECT_EQ(buffer, c.plain);
  }
}

TEST(Crypto, AesGcmRefusesChangedShortOrForeignInput) {
  const std::string key = fromHex("000102030405060708090a0b0c0d0e0f");
  const std::string nonce = fromHex("f0f1f2f3f4f5f6f7f8f9fafb");
  // Taken from the last entry of gcmCases, which must stay the settings file: the key and nonce
  // above are the ones it was sealed with. With another entry last, the cases below would be
  // refused for the wrong reason and still pass.
  const std::string good = fromHex(gcmCases.back().sealed);
  auto flipped = [&](std::size_t at) {
    std::string s = good;
    // Flips the lowest bit of one byte in a copy. Of the 28 bytes, index 0 lies in the ciphertext
    // and index 27 is the end of the tag.
    s[at] = static_cast<char>(s[at] ^ 0x01);
    return s;
  };
  // The bare tag of an empty text under the zero key and nonce (NIST test case 1) is authentic,
  // and still refused: a sealed form holds at least one byte of text.
  const std::string zeroKey(16, '\0'), zeroNonce(12, '\0');
  const std::string emptyTag = fromHex("58e2fccefa7e3061367f1d57a4e7455a");
  std::string changedEmptyTag = emptyTag;
  // Turns the last byte of the tag from 0x5a into 0xda.
  changedEmptyTag[15] = static_cast<char>(changedEmptyTag[15] ^ 0x80);

  struct Case {
    const char* name;
    std::string key, nonce, sealed;
  };
  // Cutting a byte from either end leaves 27 bytes, still longer than a tag, so it is
  // authentication that has to fail there. The 15-byte and empty inputs cannot hold a tag at all.
  const std::vector<Case> cases = {
      {"ciphertext byte changed", key, nonce, flipped(0)},
      {"tag byte changed", key, nonce, flipped(good.size() - 1)},
      {"last byte cut off", key, nonce, good.substr(0, good.size() - 1)},
      {"first byte cut off", key, nonce, good.substr(1)},
      {"other key", fromHex("000102030405060708090a0b0c0d0e0e"), nonce, good},
      {"other nonce", key, fromHex("f0f1f2f3f4f5f6f7f8f9fafa"), good},
      {"tag alone, authentic", zeroKey, zeroNonce, emptyTag},
      {"tag alone, changed", zeroKey, zeroNonce, changedEmptyTag},
      {"shorter than a tag", key, nonce, good.substr(0, 15)},
      {"nothing", key, nonce, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = aesGcmOpen(c.key, c.nonce, c.sealed);
    ASSERT_FALSE(opened);
    // One message serves for all the cases, so a caller cannot tell a wrong key from changed or
    // missing bytes.
    EXPECT_EQ(opened.error().message, "cipher: message authentication failed");
    // Opened in place, not a byte of the refused text is left behind.
    std::string buffer = c.sealed;
    EXPECT_FALSE(aesGcmOpenInPlace(c.key, c.nonce, buffer));
    // For the empty input this holds from the start; there the refusal above is the real check.
    EXPECT_EQ(buffer, "");
  }
}

TEST(Crypto, AesGcmRefusesBadKeysNoncesAndEmptyText) {
  const std::string key(16, 'k'), nonce(12, 'n');
  // The size in the message is in bytes, the length of the key as given.
  EXPECT_EQ(aesGcmSeal(std::string(10, 'k'), nonce, "x").error().message, "crypto/aes: invalid key size 10");
  // The sealed text is 20 bytes, enough for a tag and four bytes of text, so its length is not
  // what gets refused.
  EXPECT_EQ(aesGcmOpen(std::string(33, 'k'), nonce, std::string(20, 's')).error().message,
            "crypto/aes: invalid key size 33");
  EXPECT_EQ(aesGcmSeal(key, std::string(16, 'n'), "x").error().message, "cipher: incorrect nonce length given to GCM");
  EXPECT_EQ(aesGcmOpen(key, std::string(8, 'n'), std::string(20, 's')).error().message,
            "cipher: incorrect nonce length given to GCM");
  // Matches the opening side, which refuses a bare tag: an empty text is turned away here instead
  // of giving a sealed form that could not be opened again.
  EXPECT_EQ(aesGcmSeal(key, nonce, "").error().message, "cipher: nothing to seal");
}

TEST(Crypto, HmacSha256MatchesRfc4231) {
  struct Case {
    const char* name;
    std::string key, data;
    const char* mac;
  };
  // A key longer than the 64-byte block of SHA-256 is hashed before use, a separate path that only
  // the 131-byte key takes.
  const std::vector<Case> cases = {
      {"case 1", std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"case 2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"case 3", std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"case 6: key longer than a block", std::string(131, '\xaa'),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto mac = hmacSha256(c.key, c.data);
    ASSERT_TRUE(mac) << mac.error().message;
    EXPECT_EQ(toHex(*mac), c.mac);
  }
}

TEST(Crypto, Base64MatchesRfc4648) {
  std::string longText;  // past 64 characters, where line-breaking encoders would break the line
  for (int i = 0; i < 20; ++i) longText += "YWFh";
  // The lengths cover two, one and no padding characters. The bytes fb ff split into the values
  // 62, 63 and 60, which reach the two characters that are neither letters nor digits. Sixty
  // letters "a" give twenty groups "YWFh", 80 characters on one line.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {fromHex("fbff"), "+/8="},
      {std::string(60, 'a'), longText},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64Encode(bytes), text) << toHex(bytes);
}

TEST(Crypto, RandomBytesHaveTheLengthAskedForAndDiffer) {
  // Zero is a valid count and gives an empty string, not an error.
  for (std::size_t count : {0u, 1u, 16u, 32u, 1000u}) {
    auto bytes = randomBytes(count);
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(bytes->size(), count);
  }
  auto first = randomBytes(32), second = randomBytes(32);
  ASSERT_TRUE(first && second);
  // Two honest draws of 32 bytes are equal with a chance of 1 in 2^256, so a failure here means a
  // fixed or unfilled buffer.
  EXPECT_NE(*first, *second);
  EXPECT_NE(*first, std::string(32, '\0'));
}

// Only the answers are checked here, not the time taken. The differences lie in the first byte, in
// the last byte, in the length and behind a zero byte.
TEST(Crypto, ConstantTimeEqualComparesWholeStrings) {
  EXPECT_TRUE(constantTimeEqual("", ""));
  EXPECT_TRUE(constantTimeEqual("secret", "secret"));
  EXPECT_FALSE(constantTimeEqual("secret", "Secret"));
  EXPECT_FALSE(constantTimeEqual("secret", "secreT"));
  EXPECT_FALSE(constantTimeEqual("secret", "secret2"));
  EXPECT_FALSE(constantTimeEqual("secret", ""));
  // The explicit length keeps the bytes after the zero; without it both strings would be "a" and
  // compare equal.
  EXPECT_FALSE(constantTimeEqual(std::string("a\0b", 3), std::string("a\0c", 3)));
}

TEST(Crypto, SecureWipeZeroesTheBytes) {
  std::string secret = "not a real key!!";
  secureWipe(secret);
  // The string keeps its length of 16: the bytes are overwritten, not removed.
  EXPECT_EQ(secret, std::string(16, '\0'));
}

}  // namespace
}  // namespace quorvel::platform
