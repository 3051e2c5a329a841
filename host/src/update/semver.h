#pragma once
// Semantic versions (2.0.0) and their precedence: build metadata never counts, a pre-release
// comes before its release.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tillora {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::vector<std::string> build;

  std::string to_string() const;
};

// Strict reading: three numbers without leading zeros, then optional "-pre" and "+build".
// The error names what is wrong with the text.
Result<SemVer> parse_semver(std::string_view text);

// Precedence only: -1, 0 or 1.
int compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace tillora
