// Every screen of the shop mode at the window's smallest size and at full
// HD, with data on them: orders in every state on the board, a sale, a
// backup made (its long folder path in the restore card), the wallet's
// transactions and the node's log. Nothing runs past its card, the window
// never scrolls sideways, no field cuts its text unseen.
#include "browser_shop_flows.h"
#include "ledger/ledger_book.h"
#include "ledger/pending_quotes.h"
#include "support/order_views.h"

namespace qs::test {
namespace {

using BrowserLayoutShop = BrowserShopFlows;
TEST_F(BrowserLayoutShop, EveryShopScreenWithDataFitsAtTheSmallestWindowAndAtFullHd) {
  ASSERT_NO_FATAL_FAILURE(boot_in_shop_mode());
  ASSERT_TRUE(eventually(node_answers, 60s));
  ASSERT_FALSE(funded_own_address("250", "가게 계산대").empty());
  ASSERT_TRUE(node_rpc("sim_generate", Json::array({3})).ok());

  // The board: one order in each state, with long lines.
  const std::int64_t now = std::time(nullptr);
  const Json items = Json::array({Json{{"name", "따뜻한 아메리카노 큰 잔"}, {"price", 2.5}, {"qty", 2}},
                                  Json{{"name", "오늘의 케이크 한 조각"}, {"price", 4}, {"qty", 1}}});
  std::uint8_t seed = 60;
  for (const char* state : {"waiting", "short", "expired", "paid", "making", "ready", "done", "refunded"}) {
    const std::string order = base58check_encode(kMainP2pkhVersion, Bytes(20, seed++));
    ASSERT_TRUE(
        ledger::record_pending_quote(order, items, Json{{"rvn", 9}, {"currency", "RVN"}}, now - 600, "창가 2번").ok());
    if (std::string_view(state) != "waiting")
      ASSERT_TRUE(ledger::ledger_append(Json{{"kind", "sale"},
                                             {"at", now - 300},
                                             {"address", order},
                                             {"txid", std::string(64, static_cast<char>('a' + seed % 6))},
                                             {"amount", nullptr},
                                             {"currency", "RVN"},
                                             {"rvn", 9},
                                             {"rate", nullptr},
                                             {"quoted_at", now - 600},
                                             {"items", items},
                                             {"table", "창가 2번"}})
                      .ok());
    test::put_side(shop_server::server_state(), order, &orders::Order::progress,
                   orders::OrderProgress{state, now - 60, static_cast<std::uint32_t>(seed)});
  }
  // A backup in a folder of a long path: the restore card starts with it.
  const fs::path dest = dir_ / "user" / "백업 모음" / "가게 계산대 컴퓨터의 날마다 하는 백업" / "2026년 겨울";
  fs::create_directories(dest);
  const InvokeAnswer backup = ask("backup_now", Json{{"dest", dest.string()}});
  ASSERT_FALSE(backup.is_error()) << backup.error;

  const Json seen = run_flow("layout_screens.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  for (const char* id : {"orders", "shop", "settings", "node", "wallet"})
    EXPECT_NE(std::find(seen["screens"].begin(), seen["screens"].end(), Json(id)), seen["screens"].end()) << id;
  EXPECT_EQ(seen["faults"], Json::object()) << json_write(seen["faults"]);
}

}  // namespace
}  // namespace qs::test
