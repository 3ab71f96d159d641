#include "base/json.h"
#include "records/text_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qs {
namespace {

TEST(TextHelpers, Base32AndNumbers) {
  EXPECT_EQ(normalize_base32_code("0o1l i-X u"), "00111");
  EXPECT_EQ(normalize_base32_code("ABCXYZ"), "");
  EXPECT_EQ(collect_number_runs("37.5   127.0"), (std::vector<double>{37.5, 127.0}));
  EXPECT_EQ(collect_number_runs("12a 3"), (std::vector<double>{3}));
  EXPECT_TRUE(collect_number_runs(" \t\u3000 ").empty());
  EXPECT_EQ(collect_number_runs("+5 -0.25 .5 5. 1e3"), (std::vector<double>{5, -0.25, 0.5, 5, 1000}));
  EXPECT_TRUE(collect_number_runs("1.2.3 - 1e . +-5 ++5 nan(1) 0x10").empty());
  const auto words = collect_number_runs("INF -Infinity");
  ASSERT_EQ(words.size(), 2u);
  EXPECT_TRUE(std::isinf(words[0]) && std::isinf(words[1]) && words[1] < 0);
}

TEST(TextHelpers, IpfsAddLines) {
  const auto files = parse_ipfs_add_lines(
      "{\"Name\":\"a\",\"Hash\":\"Qa\"}\n\n   \n{\"Name\":\"p\"}\n{\"Bytes\":5}\n{\"Name\":\"b\",\"Hash\":\"Qb\"}\r\n");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].name, "b");
  EXPECT_EQ(files[1].hash, "Qb");
  EXPECT_TRUE(parse_ipfs_add_lines("").empty());
}

TEST(TextHelpers, Trims) {
  struct Case {
    std::string in, pasted, bom;
  };
  const Case cases[] = {
      {" \"RAddr\" ", "RAddr", "\"RAddr\""},
      {"<RAddr>", "RAddr", "<RAddr>"},
      {"「RAddr」", "RAddr", "「RAddr」"},
      {"「 」 ", "", "「 」"},
      {"it's", "it's", "it's"},
      {"\u3000x\u00a0", "x", "x"},
      {"\u200bx\ufeff", "\u200bx\ufeff", "\u200bx"},
      {"\ufeff a\ufeffb \ufeff", "\ufeff a\ufeffb \ufeff", "a\ufeffb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_pasted_noise(c.in), c.pasted) << c.in;
    EXPECT_EQ(trim_space_bom(c.in), c.bom) << c.in;
  }
}

TEST(TextHelpers, SmallValues) {
  EXPECT_EQ(mask_text("abc", "zz"), "abc");
  EXPECT_EQ(mask_text("aaaa", "aa"), "[키 가림][키 가림]");
  EXPECT_EQ(mask_text("key", "key"), "[키 가림]");
  EXPECT_FALSE(readback_matches(std::string("k "), "k"));
  EXPECT_TRUE(readback_matches(std::string("k"), "k"));
  EXPECT_FALSE(readback_matches(fail("x"), "k"));
  auto d = split_at_first_dot(".");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->first, "");
  EXPECT_EQ(d->second, "");
  EXPECT_FALSE(split_at_first_dot("12"));
  EXPECT_EQ(split_at_first_dot("1.2.3")->second, "2.3");
  EXPECT_EQ(text_head8("0123456789abcdef"), "01234567");
  EXPECT_FALSE(max_filter_limit({}));
  auto filters = json_parse(R"([{"limit":5},{"limit":"9"},{"limit":20},{"limit":-1},{},{"limit":30.0},7])")
                     ->get<std::vector<Json>>();
  EXPECT_EQ(max_filter_limit(filters), 20u);
  EXPECT_EQ(max_filter_limit({*json_parse(R"({"limit":0})")}), 0u);
  EXPECT_EQ(err_photo_connection(), "안전한 사진 연결을 준비하지 못했습니다.");
  EXPECT_EQ(err_x(), "x");
}

}  // namespace
}  // namespace qs
