/*
 * Pins down what the text filters drop, replace, keep and cut, mostly through tables of input and
 * expected output whose rows sit at the edges of the affected character ranges.
 */
#include "base/text_filters.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

// Control characters go before the limit is applied, so five leading line breaks use up none of
// the 3 characters in `abc`. The count is in code points, not bytes: the four-byte emoji fits a
// limit of 1.
TEST(TextFilters, LimitsCountKeptCharacters) {
  struct Case {
    std::string in;
    size_t n;
    std::string clean;
  };
  const Case cases[] = {
      {"ab\tc", 10, "abc"},
      {"가나다라", 2, "가나"},
      {"\n\n\n\n\nabcdef", 3, "abc"},
      {"abc", 0, ""},
      {"a\x7f" "b\xc2\x80" "c\xc2\x9f" "d\xc2\xa0" "e", 10, "abcd\xc2\xa0" "e"},  // U+0080..U+009F are controls, U+00A0 is not
      {"\xF0\x9F\x98\x80xyz", 1, "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_text_limit(c.in, c.n), c.clean) << c.in;
}

// A digit here means ASCII 0 to 9, so full-width digits are dropped rather than converted.
TEST(TextFilters, DigitsOnlyDropsOtherScripts) {
  EXPECT_EQ(digits_only("010-1234-5678"), "01012345678");
  EXPECT_EQ(digits_only("１２3"), "3");
  EXPECT_EQ(digits_only(""), "");
}

TEST(TextFilters, InvisibleMarksGoSpacesStay) {
  EXPECT_EQ(strip_invisible_marks("a\u202Eb\uFEFFc d\u00A0e\u200Bf\u2066g\u061Ch\n"), "abc d\u00A0efgh");
  // U+202F and U+2065 each sit one code point from a mark removed above (U+202E and U+2066), so a
  // range widened by one fails here.
  EXPECT_EQ(strip_invisible_marks("\u2027\u202F\u2065\u206A"), "\u2027\u202F\u2065\u206A");
  EXPECT_TRUE(has_control_char("a\tb"));
  EXPECT_FALSE(has_control_char("a b\u00A0"));
}

TEST(TextFilters, NamePartsAndCodes) {
  struct Row {
    const char* name;
    std::string got;
    std::string want;
  };
  // Bytes 0 and 31 both give `2`, which fits an index taken modulo 31; 255 then lands on 7. Two
  // bytes asked for eight characters give two, without padding.
  const uint8_t code_bytes[] = {0, 30, 31, 255, 7};
  const Row rows[] = {
      {"invisible: zero width joins, tab spaces", strip_invisible_chars("a\u200Bb\tc\u0085d\u00A0e\x01\u202Af\uFEFF"),
       "ab c d\u00A0ef"},
      {"invisible: U+2028 stays", strip_invisible_chars("a\u2028b"), "a\u2028b"},
      {"address then bar", take_until_space_or_bar("https://a.example.com|rest"), "https://a.example.com"},
      {"address then line break", take_until_space_or_bar("https://a.example.com\nnext"), "https://a.example.com"},
      {"address then ideographic space", take_until_space_or_bar("https://a\u3000b"), "https://a"},
      {"whole text", take_until_space_or_bar("https://a"), "https://a"},
      {"file name part", file_name_part("\uAC00\uB098 #1 - Cafe", 48), "\uAC00\uB098__1_-_Cafe"},
      {"file name part cut", file_name_part(std::string(60, 'a'), 48), std::string(48, 'a')},
      {"code from bytes", code_from_bytes(code_bytes, 4), "2Z29"},
      {"code from fewer bytes", code_from_bytes(std::span<const uint8_t>(code_bytes, 2), 8), "2Z"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.got, row.want) << row.name;
}

}  // namespace
}  // namespace qs
