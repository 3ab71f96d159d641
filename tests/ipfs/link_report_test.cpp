/*
 * Checks the report that sorts assets by whether the file they link to is pinned. The first test
 * feeds link_report hand-made assets, pins and a collection period and compares the complete JSON
 * text, so key order matters too. The second runs the chain_ipfs_link command through the daemon
 * fixture, first with the daemon reachable and then without it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "ipfs/link_report.h"
#include "support/answer_json.h"
#include "support/ipfs_daemon_fixture.h"

namespace qs::ipfs {
namespace {

using test::IpfsDaemon;

wallet::AssetEntry link_asset(std::string name, std::optional<std::string> hash) {
  wallet::AssetEntry e;
  e.name = std::move(name);
  e.ipfs_hash = std::move(hash);
  return e;
}

constexpr const char* kMeaning =
    "공개 장부는 '이 자산이 저 파일을 가리킨다'만 기록합니다. 파일 자체는 누군가 보관해야 남고, 보존하지 않은 것은 "
    "청소 때 "
    "이 컴퓨터에서 사라집니다.";

TEST(LinkReport, CountsAndFirstEightAtRisk) {
  std::vector<wallet::AssetEntry> assets = {link_asset("A", "QmKept"), link_asset("B", "QmKept"),
                                            link_asset("PLAIN", std::nullopt),
                                            link_asset("V1", "bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi")};
  // This makes 15 assets, 14 of them with a hash. A and B share the pinned hash and both count as
  // kept, which leaves V1 and R1 to R11 as the 12 at risk.
  for (int i = 1; i <= 11; ++i) assets.push_back(link_asset("R" + std::to_string(i), "QmRisk" + std::to_string(i)));
  // The second pin belongs to no asset and changes no count, because the report counts assets and
  // not pins.
  const std::vector<std::string> pins = {"QmKept", "QmdfTbBqBPQ7VNxZEYEj14VmRuZBkqFbiwReogJgS1zR1n"};
  Json r = qs::test::answer_json(link_report(assets, pins, Json("1h")));
  EXPECT_EQ(json_write(r), R"({"assets":15,"with_file":14,"kept":2,"at_risk":12,)"
                           R"("at_risk_names":["V1","R1","R2","R3","R4","R5","R6","R7"],"gc_period":"1h","meaning":")" +
                               std::string(kMeaning) + "\"}");
  // A missing period, a number and a JSON null all give the fallback text, while the string "1h"
  // above passes through unchanged.
  for (const std::optional<Json>& gc :
       {std::optional<Json>(), std::optional<Json>(Json(3600)), std::optional<Json>(Json(nullptr))})
    EXPECT_EQ(qs::test::answer_json(link_report({}, {}, gc))["gc_period"], "알 수 없음");
  EXPECT_EQ(
      json_write(qs::test::answer_json(link_report({}, {}, std::nullopt))),
      R"({"assets":0,"with_file":0,"kept":0,"at_risk":0,"at_risk_names":[],"gc_period":"알 수 없음","meaning":")" +
          std::string(kMeaning) + "\"}");
}

TEST_F(IpfsDaemon, LinkReportWithTheNodeDownStillReadsTheDaemon) {
  test::ScopedDataHome home;
  ASSERT_TRUE(run("ipfs_config_write", Json{{"key", "Datastore.GCPeriod"}, {"value", "2h"}, {"isJson", false}}).value.is_null());
  auto a = run("chain_ipfs_link", Json::object());
  ASSERT_FALSE(a.is_error()) << a.error;
  EXPECT_EQ(a.value["assets"], 0);
  EXPECT_EQ(a.value["gc_period"], "2h");
  point_at_nothing();
  auto down = run("chain_ipfs_link", Json::object());
  // Losing the daemon is not an error for this command: the report still comes back, with the
  // fallback period.
  ASSERT_FALSE(down.is_error());
  EXPECT_EQ(down.value["gc_period"], "알 수 없음");
}

}  // namespace
}  // namespace qs::ipfs
