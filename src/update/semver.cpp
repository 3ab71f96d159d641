/*
 * Turns version text into numbers and identifier lists, and puts two such versions in one strict
 * order. Parsing cuts from the back: the build part at the first "+", then the pre-release at the
 * first "-", so that exactly three dotted numbers must remain. Comparison goes the other way, from
 * numbers to pre-release to build, with one identifier comparison serving both lists. Nothing is
 * shared between calls.
 */
#include "update/semver.h"

#include <algorithm>
#include <charconv>

namespace qs::update {

namespace {

// The empty test matters: all_of alone is true for an empty text.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number above 18446744073709551615 makes from_chars report an error, so it is refused rather
// than wrapped.
std::optional<uint64_t> version_number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// numeric_rule is set for the pre-release only: "1.0.0-01" is refused, "1.0.0+01" is accepted.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_rule) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t dot = s.find('.', start);
    const std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches "a..b" and also "a.", where start equals the length and substr gives an empty text.
    if (id.empty()) return std::nullopt;
    for (char c : id)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
        return std::nullopt;
    if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

// Numeric identifiers numerically and below alphanumeric ones, which go by
// their bytes; a shorter list that is a prefix ranks first.
int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool an = all_digits(a[i]), bn = all_digits(b[i]);
    int c = 0;
    if (an && bn) {
      // Without leading zeros the longer digit text is the larger number, so "9" ranks below "10".
      // No conversion is made, so no length can overflow.
      c = a[i].size() != b[i].size() ? (a[i].size() < b[i].size() ? -1 : 1) : a[i].compare(b[i]);
    } else if (an != bn) {
      c = an ? -1 : 1;
    } else {
      c = a[i].compare(b[i]);
    }
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  std::string_view core = text;
  // "+" is looked for first because build identifiers may hold hyphens: in "1.0.0+a-b" the dash
  // belongs to the build.
  if (const size_t plus = core.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(core.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    core = core.substr(0, plus);
  }
  if (const size_t dash = core.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(core.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    core = core.substr(0, dash);
  }
  const size_t d1 = core.find('.');
  const size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos || core.find('.', d2 + 1) != std::string_view::npos) return std::nullopt;
  auto major = version_number(core.substr(0, d1));
  auto minor = version_number(core.substr(d1 + 1, d2 - d1 - 1));
  auto patch = version_number(core.substr(d2 + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  // Decided before the lists are compared, since compare_identifiers would rank the empty list
  // first and put 1.0.0 below 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_identifiers(a.pre, b.pre)) return c;
  return compare_identifiers(a.build, b.build);
}

}  // namespace qs::update
