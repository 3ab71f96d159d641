// The automatic delivery's figures on the sales screen in the browser
// against the real core: the owner tokens held, the confirmations a price
// waits for, one pass asked about before anything leaves the wallet, and
// the delivered list rebuilt from what the wallet sent.
#include "browser_flows.h"
#include "sales/auto_fulfil.h"
#include "sales/confirmation_policy.h"
#include "sales/fills.h"
#include "support/fixture_node_call.h"

namespace qs::test {
namespace {

using BrowserSalesAuto = BrowserFlows;

TEST_F(BrowserSalesAuto, OnePassAsksFirstSendsOnceAndTheFiguresFollow) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_FALSE(funded_own_address("1000").empty());
  ASSERT_TRUE(qs::test::fixture_node_call("issue", Json::array({"CANDLE", 100})).ok());
  ASSERT_TRUE(node_rpc("sim_generate", Json::array({1})).ok());
  // Two paid offers, each with one confirmation: a small price goes at
  // once, a price of 50,000 waits for three.
  const std::string cheap = funded_own_address("5");
  const std::string dear = funded_own_address("20");
  ASSERT_FALSE(cheap.empty() || dear.empty());
  const std::string buyer = base58check_encode(kMainP2pkhVersion, Bytes(20, 21));
  const std::string other_buyer = base58check_encode(kMainP2pkhVersion, Bytes(20, 22));
  const Json offers = Json::array({
      Json{{"asset", "CANDLE"},
           {"qty", 1},
           {"address", cheap},
           {"deliver_to", buyer},
           {"daily_cap", 10},
           {"rvn", 5},
           {"krw", 5000}},
      Json{{"asset", "CANDLE"},
           {"qty", 2},
           {"address", dear},
           {"deliver_to", other_buyer},
           {"daily_cap", 10},
           {"rvn", 20},
           {"krw", 50000}},
  });

  const Json seen = run_flow("sales_auto_pass.mjs", {json_write(offers)});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["tokens"], std::string("이 컴퓨터의 지갑에 소유권 토큰이 있습니다: CANDLE! — ") +
                                "다른 지갑으로 옮겨야 자동 배송을 켤 수 있습니다.");
  EXPECT_EQ(seen["small"], "3" + std::string(sales::kAutoConfirmSuffix));
  EXPECT_EQ(seen["large"], "자동 아님 · " + std::string(sales::kPersonSendsText));
  EXPECT_EQ(seen["badList"], "1번째 배송의 「보낼 수량」을(를) 적어 주세요.");
  EXPECT_EQ(seen["usageBefore"], Json::array({"CANDLE: 오늘 자동으로 0개 보냄"}));

  // Asked at each pass (refused, agreed, and again for the second pass),
  // naming what leaves and to whom.
  ASSERT_EQ(seen["questions"].size(), 3u) << json_write(seen["questions"]);
  for (const Json& q : seen["questions"]) {
    const std::string text = q.get<std::string>();
    EXPECT_NE(text.find("- 1 × CANDLE → " + buyer), std::string::npos) << text;
    EXPECT_NE(text.find("되돌릴 수 없습니다"), std::string::npos) << text;
  }

  // One delivery: the cheap payment's; the dear one waits its confirmations.
  const auto sends = node_rpc("listsinceblock", Json::array());
  ASSERT_TRUE(sends.ok());
  std::vector<std::string> txids;
  for (const Json& row : (*sends)["asset_transactions"])
    if (sales::is_delivered_transfer("CANDLE", buyer, row)) txids.push_back(row["txid"].get<std::string>());
  ASSERT_EQ(txids.size(), 1u) << json_write(*sends);
  const std::string waiting = "CANDLE · " + dear + " · " + std::string(sales::kWaitingWhy) + " (확인 1 / 3번)";
  EXPECT_EQ(seen["sent"], Json::array({"1 × CANDLE → " + buyer + " · 보냄 (" + txids[0] + ")", waiting}));
  EXPECT_EQ(seen["usageAfter"], Json::array({"CANDLE: 오늘 자동으로 1개 보냄"}));
  // The second pass sends nothing again.
  EXPECT_EQ(seen["again"], Json::array({waiting}));
  EXPECT_EQ(seen["layout"], Json::array()) << json_write(seen["layout"]);
  EXPECT_EQ(seen["rebuilt"], "지갑이 이미 보낸 판매 1건을 보낸 것으로 기록했습니다: CANDLE (" + cheap + ")");
}

}  // namespace
}  // namespace qs::test
