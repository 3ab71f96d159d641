// The window's long lists across their refreshes, in the browser against
// the real core: the order board draws again only the rows of orders that
// changed, and the wallet's list of all transactions shows its newest rows
// first and the rest as the owner scrolls.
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

}  // namespace
}  // namespace qs::test
