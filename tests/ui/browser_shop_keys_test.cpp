// The shop keys card in the browser against the real core: what the page
// showed must be what the core answers, and the other computers' file what
// the page left.
#include <fstream>

#include "browser_flows.h"

namespace qs::test {
namespace {

// A valid main-network address of no wallet here.
constexpr const char* kOtherComputer = "RKKtknvxsFo1wLn62BytNRtkgmwswCUQap";

class BrowserShopKeys : public BrowserFlows {
 protected:
  void SetUp() override {
    BrowserFlows::SetUp();
    if (IsSkipped()) return;
    // A wallet made from recovery words, so the shop key can be derived.
    std::ofstream(node() / "dorod.conf", std::ios::app)
        << "mnemonic=legal winner thank year wave sausage worth useful legal winner thank yellow\n";
  }
};

TEST_F(BrowserShopKeys, KeysPeersAndFilesThroughTheCard) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const Json seen = run_flow("shop_keys.mjs", {kOtherComputer});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);

  const InvokeAnswer store = ask("store_key_info", Json::object());
  ASSERT_FALSE(store.is_error()) << store.error;
  EXPECT_EQ(seen["storeKey"], Json::array({store.value["store_key"], store.value["fingerprint"]}));

  const InvokeAnswer refused = ask("shop_announce", Json{{"asset", " CAFE "}, {"url", "http://cafe.example"}});
  ASSERT_TRUE(refused.is_error());
  EXPECT_TRUE(page_shows(seen["cardRefused"], refused.error));
  const InvokeAnswer plan = ask("shop_key_move_plan", Json::object());
  ASSERT_TRUE(plan.is_error());
  EXPECT_TRUE(page_shows(seen["planSaid"], plan.error));

  ASSERT_EQ(seen["peersAdded"].size(), 1u) << json_write(seen);
  EXPECT_TRUE(seen["peersAdded"][0].get<std::string>().starts_with(std::string("강남지점 · ") + kOtherComputer + " · 계산대 2"))
      << seen["peersAdded"];
  EXPECT_EQ(seen["peersLeft"], 0);
  EXPECT_EQ(ask("peer_list", Json::object()).value, Json({{"peers", Json::array()}}));
  EXPECT_TRUE(fs::exists(home() / "peers.json"));

  const InvokeAnswer kept = ask("pin_my_assets", Json::object());
  ASSERT_FALSE(kept.is_error()) << kept.error;
  EXPECT_EQ(seen["kept"], "보관 0개 · 실패 0개 · 장부에 없음 0개 · 거절 0개 · 보류 0개");
  EXPECT_EQ(kept.value["held_back"], 0);

  EXPECT_EQ(ask("cid_alive", Json{{"cid", "Qm+notacid"}, {"timeoutSecs", 20}}).value, false);
  EXPECT_EQ(seen["alive"], "이 파일을 내주는 IPFS 노드를 찾지 못했습니다.");
}

}  // namespace
}  // namespace qs::test
