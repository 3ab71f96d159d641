// The browser flow of refunding pass orders from the orders screen, against
// the real core.
#include <ctime>
#include <filesystem>
#include <future>

#include "browser_flows.h"
#include "ledger/ledger_book.h"
#include "ledger/pending_quotes.h"
#include "members/ticket_book.h"
#include "support/order_views.h"
#include "support/waiting.h"

namespace qs::test {
namespace {

using BrowserRefundPasses = BrowserFlows;
TEST_F(BrowserRefundPasses, APaidOrdersAmountComesWithoutARestartAndAWholeRefundVoidsItsPass) {
  const std::string passphrase = "correct horse";
  boot_in_wallet_mode();
  ASSERT_NO_FATAL_FAILURE(encrypt_and_fund(passphrase, "100"));
  const std::string whole = base58check_encode(kMainP2pkhVersion, Bytes(20, 21));
  const std::string part = base58check_encode(kMainP2pkhVersion, Bytes(20, 22));
  const std::string refund_to = base58check_encode(kMainP2pkhVersion, Bytes(20, 23));
  const Json items = Json::array({Json{{"name", "1개월 자유이용"}, {"qty", 1}}});
  const Json menu = Json::array({Json{{"name", "1개월 자유이용"}, {"price", 10}, {"pass_months", 1}}});
  const std::int64_t now = std::time(nullptr);
  // Both wait, known by their quotes.
  for (const std::string& order : {whole, part}) {
    ASSERT_TRUE(ledger::record_pending_quote(order, items, Json{{"amount", 10}, {"currency", "RVN"}, {"rvn", 10}}, now,
                                             std::nullopt));
    test::put_side(shop_server::server_state(), order, &orders::Order::progress,
                   orders::OrderProgress{"waiting", now, 0});
  }
  const fs::path marker = dir_ / "waiting-seen";
  std::future<Json> flow = std::async(std::launch::async, [&] {
    return run_flow("refund_passes.mjs", {whole, part, refund_to, passphrase, marker.string()});
  });
  // Paid while the screen is open, as the payment pass books them.
  const bool seen_waiting = eventually([&] { return fs::exists(marker); }, 120s);
  if (seen_waiting)
    for (const std::string& order : {whole, part}) {
      ASSERT_TRUE(ledger::ledger_append(Json{{"kind", "sale"},
                                             {"at", std::time(nullptr)},
                                             {"address", order},
                                             {"txid", std::string(64, order == whole ? 'd' : 'e')},
                                             {"amount", nullptr},
                                             {"currency", "RVN"},
                                             {"rvn", 10},
                                             {"rate", nullptr},
                                             {"items", items}})
                      .ok());
      shop::OrderLines lines{shop::OrderLine{.name = "1개월 자유이용", .qty = 1}};
      ASSERT_TRUE(members::issue_tickets_for_order(order, lines, menu, now).ok());
      test::put_side(shop_server::server_state(), order, &orders::Order::progress,
                     orders::OrderProgress{"paid", std::time(nullptr), order == whole ? 1u : 2u});
    }
  const Json seen = flow.get();
  test::edit_till(shop_server::server_state(), [&](std::map<std::string, orders::OrderProgress>& t) {
    t.erase(whole);
    t.erase(part);
  });
  ASSERT_TRUE(seen_waiting);
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["amountWhole"], "10");
  EXPECT_EQ(seen["amountPart"], "10");
  EXPECT_EQ(seen["wholeNote"], "전액 환불이라 이 주문이 준 이용권 1장도 쓸 수 없게 됩니다.");
  EXPECT_EQ(seen["partNote"], "일부 환불입니다. 이 주문이 준 이용권 1장도 쓸 수 없게 할까요?");
  EXPECT_EQ(seen["partAsks"], true);

  // The whole refund voided its pass; the part kept the other's.
  const auto order_tickets = [](const std::string& order) {
    return members::tickets_for_order(order, std::time(nullptr)).tickets;
  };
  ASSERT_EQ(order_tickets(whole).size(), 1u);
  ASSERT_EQ(order_tickets(part).size(), 1u);
  EXPECT_EQ(order_tickets(whole)[0]["valid"], false);
  EXPECT_EQ(order_tickets(part)[0]["valid"], true);
  ASSERT_TRUE(seen["tickets"].is_array() && seen["tickets"].size() == 2u) << json_write(seen);
  const std::string shown = json_write(seen["tickets"]);
  EXPECT_NE(shown.find("환불해서 쓸 수 없는 표입니다"), std::string::npos) << shown;
  EXPECT_NE(shown.find("쓸 수 있음 ("), std::string::npos) << shown;
}

}  // namespace
}  // namespace qs::test
