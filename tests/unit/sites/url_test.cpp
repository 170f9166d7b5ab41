// The URL reader: the parts of an absolute address, and the addresses it refuses.
#include "sites/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quorvel::sites {
namespace {

// Feeds addresses to parseUrl and compares the six parts it returns, or expects nullopt when it
// refuses the address as a whole. The scheme comes back in lower case while the host keeps its
// case, a missing path becomes "/" and a missing port stays empty. User info is dropped without a
// refusal, so a caller that objects to it has to look at the original text.
TEST(Urls, PartsOfAbsoluteAddressesAndRefusals) {
  struct Case {
    const char* text;
    std::optional<Url> parts;
  };
  // In "/a/./b/../c" the "." vanishes and ".." takes "b" away, leaving "/a/c". Port 65536 is one
  // above the highest possible.
  for (const Case& c : std::vector<Case>{
           {"HTTPS://Ecf.Example.gov/a/./b/../c?x=1&y=2#top", Url{"https", "Ecf.Example.gov", "", "/a/c", "x=1&y=2", "top"}},
           {"http://127.0.0.1:8123", Url{"http", "127.0.0.1", "8123", "/", "", ""}},
           {"http://[::1]:9000/x/", Url{"http", "[::1]", "9000", "/x/", "", ""}},
           {"https://court.example@evil.example/", Url{"https", "evil.example", "", "/", "", ""}},
           {"https://a.example/a b?c d", Url{"https", "a.example", "", "/a b", "c d", ""}},
           {"https://a.example:65536/", std::nullopt},
           {"https://a.example:80x/", std::nullopt},
           {"https:///path", std::nullopt},
           {"https://a b.example/", std::nullopt},
           {"https://[::1/", std::nullopt},
           {"https://[evil.example]/", std::nullopt},
           {"https://a.example/a\\b", Url{"https", "a.example", "", "/a\\b", "", ""}},
           {"https://a.example/\n", std::nullopt},
           {"https://a.example/\x01", std::nullopt},
           {"//a.example/", std::nullopt},
           {"1http://a.example/", std::nullopt},
           {"mailto:someone@example.org", std::nullopt},
       }) {
    EXPECT_EQ(parseUrl(c.text), c.parts) << c.text;
  }
}

}  // namespace
}  // namespace quorvel::sites
