#pragma once
// Version texts in Semantic Versioning 2.0.0 form and their order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs::update {

struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build metadata identifiers
};

// "1.2.3", "1.0.0-rc.1+build.5"; nothing for anything else (a leading "v",
// white space, leading zeros, empty identifiers).
std::optional<Version> parse_version(std::string_view text);

// Precedence first (a pre-release ranks below its release); versions equal
// in precedence are ordered by their build metadata (none first), so
// versions that differ only there are not equal.
int compare_versions(const Version& a, const Version& b);

}  // namespace qs::update
