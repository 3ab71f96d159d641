#include "base/text_filters.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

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

TEST(TextFilters, UrlCharsKeepTheNineMarksAndAsciiAlnum) {
  EXPECT_EQ(keep_url_chars("/menu?x=1&y=가#top_~%.-", 100), "/menu?x=1&y=top_~%.-");
  EXPECT_EQ(keep_url_chars("가가가/ab", 2), "/a");
  EXPECT_EQ(keep_url_chars("ＡＢ１", 10), "");
}

TEST(TextFilters, DigitsOnlyDropsOtherScripts) {
  EXPECT_EQ(digits_only("010-1234-5678"), "01012345678");
  EXPECT_EQ(digits_only("１２3"), "3");
  EXPECT_EQ(digits_only(""), "");
}

TEST(TextFilters, InvisibleMarksGoSpacesStay) {
  EXPECT_EQ(strip_invisible_marks("a\u202Eb\uFEFFc d\u00A0e\u200Bf\u2066g\u061Ch\n"), "abc d\u00A0efgh");
  EXPECT_EQ(strip_invisible_marks("\u2027\u202F\u2065\u206A"), "\u2027\u202F\u2065\u206A");
  EXPECT_TRUE(has_control_char("a\tb"));
  EXPECT_FALSE(has_control_char("a b\u00A0"));
}

}  // namespace
}  // namespace qs
