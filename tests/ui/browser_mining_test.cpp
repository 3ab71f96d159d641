// The mining screen's practice card in a real browser against the real
// core: the simulated ravend started as the practice node, funded, an asset
// issued on the practice chain and confirmed.
#include "browser_flows.h"
#include "mining/practice_node.h"

namespace qs::test {
namespace {

class BrowserPractice : public BrowserFlows {
 protected:
  void SetUp() override {
    BrowserFlows::SetUp();
    if (IsSkipped()) return;
    mining::PracticeSettings s;
    s.rpc_port = static_cast<uint16_t>(free_loopback_port());
    s.start_pause = 100ms;
    s.start_attempts = 300;
    mining::set_practice_settings(s);
    env("RAVEND_SIM_ARGS", "-simassetactivation=432");
  }
  void TearDown() override {
    (void)mining::practice_rpc("stop");
    mining::set_practice_settings({});
    BrowserFlows::TearDown();
  }
};

TEST_F(BrowserPractice, StartedFundedIssuedAndConfirmedFromTheScreen) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const Json seen = run_flow("practice.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_TRUE(seen["funded"].get<std::string>().starts_with("잔액 ")) << seen["funded"];
  EXPECT_TRUE(seen["issued"].get<std::string>().starts_with("RAVENSHOP을 만들었습니다.")) << seen["issued"];
  EXPECT_EQ(json_write(seen["facts"][0]), R"(["연습용 노드","켜져 있음"])");
  EXPECT_EQ(json_write(seen["facts"][3]), R"(["연습 자산","2"])");
  // The asset is on the practice chain, not on the shop's node.
  auto mine = mining::practice_rpc("listmyassets");
  ASSERT_TRUE(mine) << mine.message();
  EXPECT_TRUE(mine->contains("RAVENSHOP")) << json_write(*mine);
  EXPECT_TRUE(fs::is_directory(mining::practice_folder()));
}

}  // namespace
}  // namespace qs::test
