#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "members/member_search.h"
#include "support/data_home_test.h"

namespace qs::members {
namespace {

constexpr int64_t kNow = 1767268800;  // 2026-01-01 12:00 UTC

class MemberSearchTest : public qs::test::DataHomeTest {
 protected:
  void SetUp() override {
    put("member_groups.json", R"({"groups":["VIP","아침"]})");
    put("passes.json", R"({"passes":[
      {"asset":"SHOP/M#ACDE","name":"Cabin","phone":"010-5678-1234","kind":"punch","visits_total":10,"visits_used":12,"updated":100},
      {"asset":"B","name":"민지","phone":"1234","kind":"period","expires":20260105,"updated":300,"groups":["VIP"]},
      {"asset":"C","name":"수아 123","phone":"","kind":"period","expires":20261231,"updated":200,"groups":["아침","VIP"]},
      {"asset":"D","name":"Cab","redacted":true,"groups":["VIP"],"updated":999},
      {"asset":"E","name":"없음","kind":"period","expires":20250101}]})");
  }
  std::vector<std::string> codes(const std::string& q, std::optional<std::string> group = std::nullopt,
                                 std::optional<std::string> status = std::nullopt) {
    auto r = member_search(q, group, status, kNow);
    if (!r) return {r.message()};
    std::vector<std::string> out;
    for (const MemberRow& row : r->results) out.push_back(row.code);
    return out;
  }
};

TEST_F(MemberSearchTest, QueriesAndFilters) {
  using V = std::vector<std::string>;
  const std::string invalid = "QUERY_INVALID: 검색어와 분류·상태 조건을 확인해 주세요.";
  EXPECT_EQ(codes("ab"), (V{"SHOP/M#ACDE"}));
  EXPECT_EQ(codes("m#a"), (V{"SHOP/M#ACDE"}));
  EXPECT_EQ(codes("1234"), (V{"B", "SHOP/M#ACDE"}));
  EXPECT_EQ(codes("123"), (V{"C"}));  // no phone rule below four digits
  EXPECT_EQ(codes("", "VIP"), (V{"B", "C"}));
  EXPECT_EQ(codes("", std::nullopt, "ending"), (V{"B"}));
  EXPECT_EQ(codes("", std::nullopt, "over"), (V{"SHOP/M#ACDE", "E"}));
  EXPECT_EQ(codes(" a "), V{invalid});
  EXPECT_EQ(codes(""), V{invalid});
  EXPECT_EQ(codes("ab\n"), V{invalid});
  EXPECT_EQ(codes("ab", "GOLD"), V{invalid});
  EXPECT_EQ(codes("ab", ""), V{invalid});
  EXPECT_EQ(codes("ab", std::nullopt, "expired"), V{invalid});
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "가";
  EXPECT_TRUE(codes(twenty).empty());
  EXPECT_EQ(codes(twenty + "가"), V{invalid});
  // The route tells refused criteria from an unreadable group list by kind.
  EXPECT_EQ(member_search("", std::nullopt, std::nullopt, kNow).error_kind(), ErrorKind::BadInput);
  put("member_groups.json", "[]");
  const auto unread = member_search("ab", std::nullopt, std::nullopt, kNow);
  ASSERT_FALSE(unread.ok());
  EXPECT_NE(unread.error_kind(), ErrorKind::BadInput);
  put("member_groups.json", R"({"groups":["VIP","아침"]})");

  auto row = member_search("cabin", std::nullopt, std::nullopt, kNow);
  ASSERT_TRUE(row.ok());
  EXPECT_EQ(json_write(record_json(*row)),
            R"({"results":[{"code":"SHOP/M#ACDE","name":"Cabin","until":0,"kind":"punch","visits_left":0,)"
            R"("groups":[],"status":"over"}],"more":false})");
  put("member_groups.json", "{");
  EXPECT_EQ(codes("ab"), V{"회원 분류 설정이 손상되었습니다."});
}

TEST_F(MemberSearchTest, ThirtyRowsAndMore) {
  for (int total : {30, 31}) {
    Json passes = Json::array();
    for (int i = 0; i < total; ++i) passes.push_back(Json{{"asset", "M" + std::to_string(i)}, {"name", "회원"}, {"updated", i}});
    put("passes.json", json_write(Json{{"passes", passes}}));
    auto r = member_search("회원", std::nullopt, std::nullopt, kNow);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->results.size(), 30u);
    EXPECT_EQ(r->more, total == 31);
    EXPECT_EQ(r->results.front().code, "M" + std::to_string(total - 1));
  }
}

}  // namespace
}  // namespace qs::members
