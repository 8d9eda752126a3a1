// Semantic versions (semver.org 2.0.0): parsing and precedence.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::update {

struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  // Dot-separated identifiers after "-" (empty: a release). Build metadata after "+" is checked
  // and dropped: it takes no part in precedence.
  std::vector<std::string> prerelease;

  std::string text() const;  // "1.2.3" or "1.2.3-rc.1"
};

// A version as semver.org 2.0.0 writes it: MAJOR.MINOR.PATCH, no leading zeros, an optional
// pre-release and build metadata of [0-9A-Za-z-] identifiers (numeric pre-release identifiers
// without leading zeros). Anything else (a "v" prefix, blanks, markup) is no version.
std::optional<SemVer> parseSemVer(std::string_view text);

// Precedence: numeric parts in order, then a pre-release below its release, then the pre-release
// identifiers in order (numbers numerically and below words, words in ASCII order, more
// identifiers above fewer when the shared ones are equal).
std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace core::update
