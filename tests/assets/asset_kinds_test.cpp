// The issue wizard's catalogue: order, members and exact texts.
#include <gtest/gtest.h>

#include "assets/asset_kinds.h"
#include "assets/asset_names.h"
#include "base/json.h"
#include "support/answer_json.h"

namespace qs::assets {
namespace {

// Comparing the whole written text fixes the member order, the wording and the number format at
// once. The first entry stands for the kinds that carry "needs_owner" and "preset".
TEST(AssetKinds, GoldenTemplateAndGeneralKind) {
  const Json kinds = qs::test::answer_json(asset_kinds());
  EXPECT_EQ(
      json_write(kinds[0]),
      R"({"id":"song","name":"노래","burn":100.0,"form":"QUORN/SONG/제목",)"
      R"("one_line":"한 곡을 한정판으로 냅니다. 산 사람이 팬이 됩니다.",)"
      R"("when":["곡을 한정 수량으로 팔 때","산 사람에게 나중에 소식을 보내고 싶을 때"],)"
      R"("examples":[{"case":"낱곡","name":"QUORN/SONG/VELMORANTE",)"
      R"("why":"벨모란 100장. 산 사람 지갑이 소식 채널을 자동 구독합니다"},)"
      R"({"case":"제목","name":"제목은 로마자 19자까지","why":"한글은 자산 이름에 못 씁니다. 전체 30자가 한계입니다"}],)"
      R"("not_for":"아직 안 만든 곡. 표지를 안 붙이면 영원히 못 붙입니다.","needs_owner":"QUORN/SONG!",)"
      R"("preset":{"kind":"sub","name_prefix":"QUORN/SONG/","qty":100,"units":0,"reissuable":false,)"
      R"("cover_required":true}})");
  // Index 8 stands for the kinds without a template: its text ends at "not_for", with neither of
  // the two extra members.
  EXPECT_EQ(json_write(kinds[8]),
            R"({"id":"bulk","name":"고유 여러 개","burn":5.0,"form":"ROOT#a, ROOT#b …",)"
            R"("one_line":"고유 자산을 한 트랜잭션에 여러 개.","when":["회원번호·좌석·일련번호를 한꺼번에 만들 때"],)"
            R"("examples":[{"case":"체육관","name":"회원번호 50개","why":"하나씩 만들면 수수료가 50번 듭니다"},)"
            R"({"case":"공연","name":"좌석 A1~A30","why":"한 번에"}],)"
            R"("not_for":"60개 초과. 한 트랜잭션이 너무 커지면 통째로 거부됩니다."})");
  // A second call has to give the same text as the first, so no call may alter the catalogue.
  EXPECT_EQ(json_write(qs::test::answer_json(asset_kinds())), json_write(kinds));
}

TEST(AssetKinds, OrderShapeAndBurns) {
  const Json kinds = qs::test::answer_json(asset_kinds());
  // Position ties this list to the burns below: ids[1], "game_item", goes with 5. Both change
  // together when a kind is added or moved.
  const char* ids[] = {"song",   "game_item", "book", "ticket",    "root",      "sub",
                       "unique", "reissue",   "bulk", "qualifier", "restricted"};
  const double burns[] = {100, 5, 100, 100, 500, 100, 5, 100, 5, 1000, 1500};
  ASSERT_EQ(kinds.size(), 11u);
  for (std::size_t i = 0; i < 11; ++i) {
    SCOPED_TRACE(ids[i]);
    const Json& k = kinds[i];
    EXPECT_EQ(k["id"], ids[i]);
    // The type is checked apart from the value, because an integer 100 would equal 100.0 in the
    // next check yet be written without ".0".
    EXPECT_TRUE(k["burn"].is_number_float());
    EXPECT_EQ(k["burn"].get<double>(), burns[i]);
    // The first four kinds have the eight common members plus "needs_owner" and "preset", which
    // makes ten.
    EXPECT_EQ(k.size(), i < 4 ? 10u : 8u);
    EXPECT_EQ(k.contains("preset"), i < 4);
    const std::size_t examples = k["examples"].size();
    EXPECT_TRUE(examples >= 2 && examples <= 3);
    if (i < 4) {
      const Json& p = k["preset"];
      // A template's names are issued under the token it needs, and burn
      // what the name rules say their kind burns.
      std::string prefix = p["name_prefix"];
      // Dropping the last character of the prefix and adding "!" gives the owner token:
      // "QUORN/SONG/" becomes "QUORN/SONG!".
      EXPECT_EQ(k["needs_owner"], prefix.substr(0, prefix.size() - 1) + "!");
      // A prefix alone is not a complete name, so "X1" finishes it: "QUORN/SONG/X1" must be a
      // sub-asset that burns 100, as the catalogue says.
      EXPECT_EQ(qs::test::answer_json(validate_asset_name(prefix + "X1"))["burn"], k["burn"]);
      EXPECT_EQ(qs::test::answer_json(validate_asset_name(prefix + "X1"))["kind"], p["kind"]);
    }
  }
}

}  // namespace
}  // namespace qs::assets
