/*
 * Checks the version functions with tables of literal texts. The first test ties canonicalVersion
 * and parseVersion together, so that both accept the same texts; the other two check
 * IsVersionGreaterThan, first over an ascending list and then on texts where neither order may
 * count as greater.
 */
#include "updates/version.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(Version, CanonicalFormOfValidAndInvalidTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"v3.4.0", "v3.4.0"},
      {"v3.4", "v3.4.0"},
      {"v3", "v3.0.0"},
      {"v0.0.0", "v0.0.0"},
      {"v3.4.0+build7", "v3.4.0"},
      {"v3.4.0-beta.1", "v3.4.0-beta.1"},
      {"v3.4.0-rc-1.x-y.0+exp.sha.5114f85", "v3.4.0-rc-1.x-y.0"},
      {"v123456789012345678901234567890.1.2", "v123456789012345678901234567890.1.2"},
      // Not versions.
      {"", ""},
      {"v", ""},
      {"3.4.0", ""},
      {"V3.4.0", ""},
      {"garbage", ""},
      {"v3.04.0", ""},
      {"v03.4.0", ""},
      {"v3.4.0-01", ""},
      {"v3.4.0-", ""},
      {"v3.4.0-beta..1", ""},
      {"v3.4.0+", ""},
      {"v3.4.0+a+b", ""},
      {"v3.4.0-be_ta", ""},
      {"v3.4.", ""},
      {"v3..4", ""},
      {"v3.4.0.1", ""},
      {"v3.4-beta", ""},  // a short form carries no pre-release
      {"v3+build", ""},
      {"v3.4.0 ", ""},
      {" v3.4.0", ""},
  };
  for (const auto& [text, canonical] : cases) {
    EXPECT_EQ(canonicalVersion(text), canonical) << '"' << text << '"';
    // An empty canonical text marks a text that must not parse, so one table drives both
    // functions: "v3.4" expects "v3.4.0" and a value, "3.4.0" expects "" and no value.
    EXPECT_EQ(parseVersion(text).has_value(), !canonical.empty()) << '"' << text << '"';
  }
  // Leading zeros are allowed in build metadata.
  EXPECT_EQ(canonicalVersion("v1.0.0+001"), "v1.0.0");
}

// Numeric parts compare as numbers, so beta.2 is below beta.11 and v1.2 below v1.10.0. The
// 20-digit major exceeds 64 bits, so an implementation cannot rely on built-in integers.
TEST(Version, PrecedenceFollowsSemanticVersioning) {
  // Each is lower than the next.
  const std::vector<std::string> ascending = {
      "v0.9.99",         "v1.0.0-0",           "v1.0.0-9",     "v1.0.0-10",    "v1.0.0-alpha",
      "v1.0.0-alpha.1",  "v1.0.0-alpha.beta",  "v1.0.0-beta",  "v1.0.0-beta.2", "v1.0.0-beta.11",
      "v1.0.0-rc.1",     "v1.0.0",             "v1.0.1",       "v1.2",          "v1.10.0",
      "v3.3.0",          "v3.4.0-beta.1",      "v3.4.0",       "v20.0.0",       "v99999999999999999999.0.0",
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      // Every ordered pair is tried, so a version compared with itself (i == j) and with each
      // higher one must give false.
      EXPECT_EQ(IsVersionGreaterThan(ascending[i], ascending[j]), i > j) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(Version, EqualVersionsAndInvalidTextsAreNeverGreater) {
  EXPECT_FALSE(IsVersionGreaterThan("v3.4.0+build7", "v3.4.0"));
  EXPECT_FALSE(IsVersionGreaterThan("v3.4.0", "v3.4.0+build7"));
  EXPECT_FALSE(IsVersionGreaterThan("v3.4", "v3.4.0"));
  // An invalid text on either side gives false, so false alone doesn't show that the first version
  // is the older or an equal one.
  EXPECT_FALSE(IsVersionGreaterThan("v9.0.0", "3.3.0"));
  EXPECT_FALSE(IsVersionGreaterThan("9.0.0", "v3.3.0"));
  EXPECT_FALSE(IsVersionGreaterThan("v9.0.0", ""));
  EXPECT_FALSE(IsVersionGreaterThan("", ""));
}

}  // namespace
}  // namespace quorvel
