// The assets screen's check of a name in the browser against the real core:
// what the page says of an asset must be what the node holds of it.
#include "browser_flows.h"
#include "support/fixture_node_call.h"

namespace qs::test {
namespace {

using BrowserAssetCheck = BrowserFlows;

TEST_F(BrowserAssetCheck, AKnownAssetShowsItsFactsAndAnUnknownNameSaysSo) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_FALSE(funded_own_address("1000").empty());
  ASSERT_TRUE(qs::test::fixture_node_call("issue", Json::array({"MOONCAKE", 250})).ok());
  ASSERT_TRUE(node_rpc("sim_generate", Json::array({1})).ok());

  const Json seen = run_flow("asset_check.mjs", {"MOONCAKE", "NOSUCHTHING"});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["found"], "MOONCAKE 은(는) 체인에 있는 자산입니다.");
  const auto data = node_rpc("getassetdata", Json::array({"MOONCAKE"}));
  ASSERT_TRUE(data.ok() && data->is_object()) << (data.ok() ? json_write(*data) : data.message());
  ASSERT_GE(seen["facts"].size(), 4u) << json_write(seen["facts"]);
  EXPECT_EQ(seen["facts"][0], json_write((*data)["amount"]));
  EXPECT_EQ(seen["facts"][1], json_write((*data)["units"]));
  EXPECT_EQ(seen["facts"][2], (*data)["reissuable"] == 1 || (*data)["reissuable"] == true ? "됨" : "안 됨");
  EXPECT_EQ(seen["missing"], "NOSUCHTHING 은(는) 체인에 없는 이름입니다.");
}

}  // namespace
}  // namespace qs::test
