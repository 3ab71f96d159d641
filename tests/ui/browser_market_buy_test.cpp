// The market screen's purchase in the browser against the real core and the
// simulated node: refused terms send nothing, the page shows what the node
// funded before asking, and only the agreed yes sends exactly that.
#include "browser_flows.h"
#include "market/market_helpers.h"

namespace qs::test {
namespace {

using BrowserMarketBuy = BrowserFlows;

TEST_F(BrowserMarketBuy, APurchaseIsShownAskedAndSentOnlyAfterTheYes) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_FALSE(funded_own_address("100").empty());
  const std::string seller = base58check_encode(kMainP2pkhVersion, Bytes(20, 31));
  const std::string fee = base58check_encode(kMainP2pkhVersion, Bytes(20, 32));
  const auto before = node_rpc("getbalance", Json::array());
  ASSERT_TRUE(before.ok());

  const Json seen = run_flow("market_buy.mjs", {"QS.CUP", seller, fee});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_TRUE(page_shows(seen["sameRefused"], std::string(market::kFeeIsSellerText)));

  // Seller, fee and change as the node funded them, then what leaves.
  ASSERT_GE(seen["facts"].size(), 5u) << json_write(seen["facts"]);
  // The review takes the screen's width and fits, small and large.
  EXPECT_EQ(seen["reviewWide"], true);
  EXPECT_EQ(seen["layout"], Json::array()) << json_write(seen["layout"]);
  EXPECT_EQ(seen["facts"][0], Json::array({"자산", "QS.CUP"}));
  EXPECT_EQ(seen["facts"][1], Json::array({"판매자", "2.5 RVN → " + seller}));
  EXPECT_EQ(seen["facts"][2], Json::array({"수수료", "0.1 RVN → " + fee}));

  // Asked twice: refused once with nothing sent, then agreed.
  ASSERT_EQ(seen["questions"].size(), 2u) << json_write(seen["questions"]);
  for (const Json& q : seen["questions"]) {
    const std::string text = q.get<std::string>();
    EXPECT_NE(text.find("QS.CUP 값으로 " + seller + "에게"), std::string::npos) << text;
    EXPECT_NE(text.find("되돌릴 수 없습니다"), std::string::npos) << text;
  }
  const std::string sent = seen["sent"].get<std::string>();
  const std::string prefix = "보냈습니다. 거래 번호 ";
  ASSERT_TRUE(sent.starts_with(prefix)) << sent;
  const auto tx = node_rpc("getrawtransaction", Json::array({sent.substr(prefix.size()), true}));
  ASSERT_TRUE(tx.ok()) << tx.message();
  int seller_paid = 0, fee_paid = 0, memos = 0;
  for (const Json& out : (*tx)["vout"]) {
    const Json& script = out["scriptPubKey"];
    const Json addresses = script.value("addresses", Json::array());
    if (addresses == Json::array({seller}) && out["valueSat"] == 250'000'000) ++seller_paid;
    if (addresses == Json::array({fee}) && out["valueSat"] == 10'000'000) ++fee_paid;
    // The record names the asset bought.
    if (script.value("hex", "") == "6a0651532e435550" && out["valueSat"] == 0) ++memos;
  }
  EXPECT_EQ(seller_paid, 1) << json_write(*tx);
  EXPECT_EQ(fee_paid, 1);
  EXPECT_EQ(memos, 1);
  EXPECT_EQ(seen["cancelled"], "만들어 둔 거래를 지웠습니다. 돈은 나가지 않았습니다.");
}

}  // namespace
}  // namespace qs::test
