// The IPFS keeping card in the browser against the real core: what the page
// did must be what the keeping settings hold afterwards.
#include "browser_flows.h"

namespace qs::test {
namespace {

using BrowserAssetKeep = BrowserFlows;

TEST_F(BrowserAssetKeep, TheSwitchAndOneFilesDecisionReachTheSettings) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const std::string cid = "Qm" + std::string(44, 'a');
  const Json seen = run_flow("asset_keep.mjs", {cid});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["auto"], false);
  // The core passes over such an address without a word: the page says it.
  EXPECT_EQ(seen["refused"], "파일 주소는 Qm 으로 시작하는 46자입니다.");
  EXPECT_EQ(seen["marked"], cid + " 보관 안 함 안 정함으로");
  EXPECT_EQ(seen["cleared"], Json::array({"따로 정한 파일이 없습니다."}));

  const InvokeAnswer state = ask("asset_keep_state", Json::object());
  ASSERT_FALSE(state.is_error()) << state.error;
  EXPECT_EQ(state.value["auto_mine"], false);
  EXPECT_EQ(state.value["decisions"], Json::object());
}

}  // namespace
}  // namespace qs::test
