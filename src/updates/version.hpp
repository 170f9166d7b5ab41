// Version texts of the program and of the vendor service: Semantic Versioning 2.0.0 with a leading
// "v" ("v3.4.0", "v3.4.0-beta.1+build7"). "v3" and "v3.4" are accepted as short forms of "v3.0.0"
// and "v3.4.0"; a short form carries no pre-release or build metadata. Numbers have no leading
// zeros. The parser is ours: the grammar is a few lines and no Debian package offers one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct SemanticVersion {
  // Kept as digit texts so that numbers of any length compare without overflow.
  std::string Major, Minor, Patch;
  std::vector<std::string> PreRelease;  // dot-separated identifiers, empty for a release
  std::string Build;                    // build metadata, ignored by comparisons
};

// The version of a text with the leading "v", or nothing when the text has not that form.
std::optional<SemanticVersion> parseVersion(std::string_view text);

// "v" and all three numbers, with the pre-release and without build metadata ("v3.4" -> "v3.4.0",
// "v3.4.0-rc.1+7" -> "v3.4.0-rc.1"); empty text for an invalid version.
std::string canonicalVersion(std::string_view text);

// Precedence of two versions: negative, zero or positive. Build metadata is ignored.
int compareVersions(const SemanticVersion& a, const SemanticVersion& b);

// True when both texts are valid versions and `v` is strictly greater than `w`. Logs on the
// "Version" logger.
bool IsVersionGreaterThan(std::string_view v, std::string_view w);

}  // namespace quorvel
