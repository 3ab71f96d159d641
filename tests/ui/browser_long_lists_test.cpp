// The window's long lists across their refreshes, in the browser against
// the real core: the order board draws again only the rows of orders that
// changed, and the wallet's list of all transactions shows its newest rows
// first and the rest as the owner scrolls, several steps a frame while the
// owner waits at its end, and keeps its rows and the owner's place across
// its refreshes.
#include <cmath>

#include "browser_flows.h"
#include "support/order_views.h"

namespace qs::test {
namespace {

// Two paid orders, a minute apart; the older one is moved from the board.
using BrowserBoardRows = BrowserFlows;
TEST_F(BrowserBoardRows, OnlyAMovedOrdersRowIsDrawnAgain) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const std::string older = base58check_encode(kMainP2pkhVersion, Bytes(20, 51));
  const std::string newer = base58check_encode(kMainP2pkhVersion, Bytes(20, 52));
  const std::int64_t now = std::time(nullptr);
  test::edit_till(shop_server::server_state(), [&](std::map<std::string, orders::OrderProgress>& t) {
    t[older] = orders::OrderProgress{"paid", now - 120, 3};
    t[newer] = orders::OrderProgress{"paid", now - 60, 4};
  });
  const Json seen = run_flow("board_rows.mjs", {older, newer});
  test::edit_till(shop_server::server_state(), [&](std::map<std::string, orders::OrderProgress>& t) {
    t.erase(older);
    t.erase(newer);
  });
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["order"], Json::array({newer, older}));
  EXPECT_EQ(seen["kept"], Json::array({true, true})) << "an unchanged order's row was drawn again";
  EXPECT_EQ(seen["focusKept"], true);
  EXPECT_EQ(seen["movedState"], "만드는 중");
  EXPECT_EQ(seen["movedRedrawn"], true);
  EXPECT_EQ(seen["otherKept"], true);
  EXPECT_EQ(seen["orderAfter"], Json::array({older, newer}));
}

using BrowserLongTxList = BrowserFlows;
TEST_F(BrowserLongTxList, TenThousandTransactionsShowFirstTheNewestThenAsTheOwnerScrolls) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const Json seen = run_flow("long_tx_list.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["first"], std::string(64, '0'));
  // A window's worth at first, not the whole list.
  EXPECT_GE(seen["firstDrawn"].get<int>(), 20);
  EXPECT_LT(seen["firstDrawn"].get<int>(), 1000);
  EXPECT_GE(seen["again"].get<int>(), seen["partway"].get<int>()) << "opened again, the list went back to its top";
  EXPECT_EQ(seen["all"], 10000);
  EXPECT_EQ(seen["inOrder"], true);
}

// The owner holds the window at the page's end: every frame then draws
// several steps of rows (a step is 25).
TEST_F(BrowserLongTxList, TheOwnerAtTheEndGetsTheRestInFewFrames) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const Json seen = run_flow("long_tx_list.mjs", {"end"});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["drawn"], 10000);
  EXPECT_LE(seen["frames"].get<int>(), seen["left"].get<int>() / 100 + 5)
      << "a frame drew fewer than four steps while the owner waited at the end";
}

// The owner 400 rows down the list of all 2,000 transactions at its
// refreshes: three new and two changed, then one new and one gone, then
// two rows far above changed and one of them back.
TEST_F(BrowserLongTxList, ARefreshKeepsTheRowsDrawnAndTheOwnersPlace) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const Json seen = run_flow("tx_list_refresh.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  const auto fresh = [](const std::string& head) { return head + std::string(64 - head.size(), 'f'); };
  const auto listed = [](int i) { return std::string(63, '0') + std::to_string(i); };
  struct Case {
    const char* refresh;
    Json top;
    int added;
  };
  const Case cases[] = {
      {"newAndChanged", Json::array({fresh("a1"), fresh("a2"), fresh("a3"), listed(0), listed(1)}), 3},
      {"newAndGone", Json::array({fresh("b1"), fresh("a1"), fresh("a2")}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refresh);
    const Json& s = seen[c.refresh];
    EXPECT_EQ(s["top"], c.top);
    EXPECT_EQ(s["kept"], true) << "a row still listed was drawn again";
    EXPECT_EQ(s["fresh"], true);
    EXPECT_EQ(s["gone"], true);
    EXPECT_LT(std::abs(s["moved"].get<double>()), 1.0) << "the row at the window's top moved";
    EXPECT_EQ(s["drawn"][1].get<int>(), s["drawn"][0].get<int>() + c.added);
  }
  EXPECT_EQ(seen["newAndChanged"]["confirmations"], Json::array({"99,999", "99,999"}));
  EXPECT_EQ(seen["newAndChanged"]["kind"], Json::array({"보냄 (포기)", "보냄 (포기)"}));
  // Far from the window the changes wait; scrolled to, each row reads as the
  // last answer has it, the one changed back as it always was.
  EXPECT_EQ(seen["changedBack"]["far"], Json::array({"301", "321"}));
  EXPECT_EQ(seen["changedBack"]["seen"], Json::array({"301", "66,666"}));
}

}  // namespace
}  // namespace qs::test
