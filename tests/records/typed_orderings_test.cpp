/*
 * Checks that canonical_key_less orders keys by UTF-16 units and is a strict ordering, as
 * std::stable_sort needs.
 */
#include "records/typed_orderings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qs {
namespace {

TEST(TypedOrderings, CanonicalKeysByUtf16Units) {
  const auto sorted = [](std::vector<std::string> k) {
    std::stable_sort(k.begin(), k.end(),
                     [](const std::string& a, const std::string& b) { return canonical_key_less(a, b); });
    return k;
  };
  // U+1F600 begins with the surrogate 0xD83D, which is below 0xE000, so it comes first; comparing
  // UTF-8 bytes would put 0xEE before 0xF0.
  EXPECT_EQ(sorted({"\xee\x80\x80" /* U+E000 */, "\xf0\x9f\x98\x80" /* U+1F600 */, "é", "a", "B"}),
            (std::vector<std::string>{"B", "a", "é", "\xf0\x9f\x98\x80", "\xee\x80\x80"}));
  EXPECT_EQ(sorted({"b", "a", "aa", "B"}), (std::vector<std::string>{"B", "a", "aa", "b"}));
  EXPECT_TRUE(canonical_key_less("a", "ab"));
  EXPECT_FALSE(canonical_key_less("a", "a"));
}

}  // namespace
}  // namespace qs
