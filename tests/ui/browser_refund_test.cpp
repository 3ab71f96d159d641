// The browser flow of refunding pass orders from the orders screen, against
// the real core.
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <set>

#include "browser_flows.h"
#include "ledger/ledger_book.h"
#include "ledger/pending_quotes.h"
#include "members/ticket_book.h"
#include "stalled_net_flows.h"
#include "support/order_views.h"
#include "support/waiting.h"

namespace qs::test {
namespace {

// A sale of `rvn` RVN for `order`, booked now as the payment pass books it.
::testing::AssertionResult book_sale(const std::string& order, const std::string& txid, double rvn, const Json& items) {
  const Status booked = ledger::ledger_append(Json{{"kind", "sale"},
                                                   {"at", std::time(nullptr)},
                                                   {"address", order},
                                                   {"txid", txid},
                                                   {"amount", nullptr},
                                                   {"currency", "RVN"},
                                                   {"rvn", rvn},
                                                   {"rate", nullptr},
                                                   {"items", items}});
  if (booked.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << booked.message();
}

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
      ASSERT_TRUE(book_sale(order, std::string(64, order == whole ? 'd' : 'e'), 10, items));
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

// A new shop: the customer's payment for order A is all its wallet holds,
// order B was paid at the counter. The refund form shows only the order it
// was opened for; A's whole refund, which cannot pay its fee on top, goes
// with the fee taken from it and the wallet lists it as a refund.
using BrowserRefundForm = BrowserFlows;
TEST_F(BrowserRefundForm, ShowsOnlyItsOrderAndTakesTheFeeFromAWholeRefundTheWalletCannotPayOnTop) {
  boot_in_wallet_mode();
  const std::string order_a = node_rpc("getnewaddress", Json::array({""}))->get<std::string>();
  const std::string order_b = node_rpc("getnewaddress", Json::array({""}))->get<std::string>();
  const std::string alice =
      node_rpc("sim_outside_address", Json::array({Json{{"seed", "form-alice"}}}))->get<std::string>();
  auto paid = node_rpc("sim_outside_payment",
                       Json::array({Json{{"to", order_a},
                                         {"amount", 2},
                                         {"from", Json::array({Json{{"address", alice}, {"amount", 3}}})},
                                         // A node without indexes finds the payer by this coin.
                                         {"source_change", 0.5},
                                         {"confirmations", 1}}}));
  ASSERT_TRUE(paid.ok()) << paid.message();
  ASSERT_EQ(*node_rpc("getbalance", Json::array()), 2.0);
  const std::int64_t now = std::time(nullptr);
  const Json items = Json::array({Json{{"name", "아메리카노"}, {"qty", 1}}});

  ASSERT_TRUE(book_sale(order_a, (*paid)["txid"].get<std::string>(), 2, items));
  ASSERT_TRUE(book_sale(order_b, std::string(64, 'b'), 3, items));
  test::put_side(shop_server::server_state(), order_a, &orders::Order::progress, orders::OrderProgress{"paid", now, 1});
  test::put_side(shop_server::server_state(), order_b, &orders::Order::progress, orders::OrderProgress{"paid", now, 2});
  const Json seen = run_flow("refund_form.mjs", {order_a, order_b});
  test::edit_till(shop_server::server_state(), [&](std::map<std::string, orders::OrderProgress>& t) {
    t.erase(order_a);
    t.erase(order_b);
  });
  ASSERT_TRUE(seen.is_object()) << json_write(seen);

  // B's form while A's lookup was held, and after its late answer: B's
  // alone, never A's payer.
  for (const char* when : {"whileHeld", "afterLate", "afterCancel"}) {
    SCOPED_TRACE(when);
    const Json& b = seen[when];
    EXPECT_EQ(b["title"], "환불: 2번 주문 · 아메리카노");
    EXPECT_EQ(b["to"], "");
    EXPECT_EQ(b["amount"], "3");
    EXPECT_EQ(b["figures"], "받은 것 3 RVN");
    // Its own lookup found no payer, or no explorer to ask.
    EXPECT_EQ(b["source"].get<std::string>().find("보낸 주소를 찾았습니다"), std::string::npos) << b["source"];
    EXPECT_TRUE(b["source"] != "" || b["error"] != "") << json_write(b);
    EXPECT_EQ(json_write(b).find(alice), std::string::npos) << json_write(b);
    EXPECT_EQ(b["preview"], "");
  }
  // Before the question the form knew the wallet cannot pay the fee on top.
  const std::string offer = seen["offer"].get<std::string>();
  EXPECT_EQ(offer.find("지갑에서 쓸 수 있는 돈이 2 RVN이라 2 RVN에 수수료를 더해 보낼 수 없습니다."), 0u) << offer;
  EXPECT_NE(offer.find("을 환불 금액에서 빼고 보내면 손님은 1.99"), std::string::npos) << offer;
  const std::string asked = seen["asked"].get<std::string>();
  EXPECT_NE(asked.find("받는 주소: " + alice), std::string::npos) << asked;
  EXPECT_NE(asked.find("수수료를 환불 금액에서 뺍니다. 손님이 받는 것: 약 1.99"), std::string::npos) << asked;
  EXPECT_EQ(asked.find("노드가 보낼 때 정합니다"), std::string::npos) << asked;
  EXPECT_NE(seen["done"].get<std::string>().find("환불했습니다: 2 RVN에서 수수료를 뺀 만큼 → " + alice),
            std::string::npos)
      << seen["done"];
  // The sale went back whole: the preview of what was sent and the buttons
  // of a further refund are gone, the figures stay.
  EXPECT_EQ(seen["afterWhole"], Json::array({"받은 것 2 RVN · 이미 환불한 것 2 RVN · 모두 환불했습니다", "닫기"}))
      << json_write(seen["afterWhole"]);
  // The customer got the payment less the node's fee; the wallet is empty.
  EXPECT_EQ(*node_rpc("getbalance", Json::array()), 0.0);
  ASSERT_TRUE(seen["listed"].is_array() && !seen["listed"].empty()) << json_write(seen);
  EXPECT_EQ(seen["listed"][0], "환불") << json_write(seen["listed"]);
  EXPECT_EQ(std::count(seen["listed"].begin(), seen["listed"].end(), Json("보냄")), 0) << json_write(seen["listed"]);
}

// An order of a pass refunded in three parts: each leaves the rest to
// refund, and the parts that add up to the sale give it back whole: the
// order closes and its pass is voided, no member made of it.
using BrowserRefundParts = BrowserFlows;
TEST_F(BrowserRefundParts, PartsLeaveTheRestAndTogetherAreTheWhole) {
  boot_in_wallet_mode();
  ASSERT_FALSE(funded_own_address("100").empty());
  const std::string order = node_rpc("getnewaddress", Json::array({""}))->get<std::string>();
  const std::string refund_to = base58check_encode(kMainP2pkhVersion, Bytes(20, 31));
  const Json items = Json::array({Json{{"name", "1개월 자유이용"}, {"qty", 1}}});
  const Json menu = Json::array({Json{{"name", "1개월 자유이용"}, {"price", 10}, {"pass_months", 1}}});
  const std::int64_t now = std::time(nullptr);
  ASSERT_TRUE(book_sale(order, std::string(64, 'c'), 10, items));
  shop::OrderLines lines{shop::OrderLine{.name = "1개월 자유이용", .qty = 1}};
  ASSERT_TRUE(members::issue_tickets_for_order(order, lines, menu, now).ok());
  test::put_side(shop_server::server_state(), order, &orders::Order::progress, orders::OrderProgress{"paid", now, 5});
  const Json seen = run_flow("refund_parts.mjs", {order, refund_to});
  test::edit_till(shop_server::server_state(),
                  [&](std::map<std::string, orders::OrderProgress>& t) { t.erase(order); });
  ASSERT_TRUE(seen.is_object() && seen["parts"].size() == 3u) << json_write(seen);

  const Json& parts = seen["parts"];
  EXPECT_EQ(parts[0]["figures"], "받은 것 10 RVN");
  EXPECT_EQ(parts[0]["amount"], "10");
  EXPECT_EQ(parts[1]["figures"], "받은 것 10 RVN · 이미 환불한 것 4 RVN · 남은 것 6 RVN");
  EXPECT_EQ(parts[1]["amount"], "6");
  EXPECT_EQ(parts[2]["figures"], "받은 것 10 RVN · 이미 환불한 것 7 RVN · 남은 것 3 RVN");
  EXPECT_EQ(parts[2]["amount"], "3");
  for (int i : {0, 1}) {
    EXPECT_EQ(parts[i]["note"], "일부 환불입니다. 이 주문이 준 이용권 1장도 쓸 수 없게 할까요?") << i;
    EXPECT_EQ(parts[i]["state"], "paid") << "a part leaves the order open";
  }
  EXPECT_EQ(parts[2]["note"], "전액 환불이라 이 주문이 준 이용권 1장도 쓸 수 없게 됩니다.");
  // The same amount twice is two refunds: three went out.
  std::set<std::string> txids;
  for (const Json& p : parts) {
    const std::string done = p["done"].get<std::string>();
    EXPECT_EQ(done.find("환불했습니다: "), 0u) << done;
    txids.insert(done.substr(done.find("거래 번호 ") + std::string("거래 번호 ").size(), 64));
  }
  EXPECT_EQ(txids.size(), 3u);
  // Nothing left to give: only the figures stay, no line, pass, preview or
  // button of a further refund.
  const Json& after = seen["afterWhole"];
  EXPECT_EQ(after["figures"], "받은 것 10 RVN · 이미 환불한 것 10 RVN · 모두 환불했습니다");
  EXPECT_EQ(after["shown"], Json::array({after["figures"], "닫기"})) << json_write(after);
  const auto tickets = members::tickets_for_order(order, std::time(nullptr)).tickets;
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets[0]["valid"], false);
  EXPECT_NE(seen["tickets"].get<std::string>().find("환불해서 쓸 수 없는 표입니다"), std::string::npos)
      << seen["tickets"];
  EXPECT_EQ(seen["promote"], 0) << "no member is made of a voided pass";
}

// A refund while the shop's internet accepts and never answers: the staff's
// refund limits are being asked (as the orders screen asks them twice a
// minute), their exchange rate hangs, and the owner's refund does not wait
// for it.
using BrowserRefundStalledNet = StalledNetFlows;
TEST_F(BrowserRefundStalledNet, TheRefundGoesWithoutWaitingOnTheInternet) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_FALSE(funded_own_address("100").empty());
  // Each ask held 5 s: the two exchange-rate services take 10 s.
  ASSERT_NO_FATAL_FAILURE(stall_price_services(5s));
  const std::string order = node_rpc("getnewaddress", Json::array({""}))->get<std::string>();
  const std::string refund_to = base58check_encode(kMainP2pkhVersion, Bytes(20, 41));
  const Json items = Json::array({Json{{"name", "아메리카노"}, {"qty", 1}}});
  ASSERT_TRUE(book_sale(order, std::string(64, 'f'), 3, items));
  test::put_side(shop_server::server_state(), order, &orders::Order::progress,
                 orders::OrderProgress{"paid", std::time(nullptr), 7});
  const fs::path open = dir_ / "form-open";
  const fs::path go = dir_ / "go";
  std::future<Json> flow = std::async(std::launch::async, [&] {
    return run_flow("refund_stalled.mjs", {order, refund_to, open.string(), go.string()});
  });
  // The form is filled; the limits are asked afresh and their rate hangs.
  const bool opened = eventually([&] { return fs::exists(open); }, 120s);
  const int asked_before = stalled_.connections();
  std::future<InvokeAnswer> limits = std::async(std::launch::async, [&] {
    return ask("staff_refund_limits", Json{{"nowUnix", std::time(nullptr)}});
  });
  EXPECT_TRUE(eventually([&] { return stalled_.connections() > asked_before; }, 30s)) << "no rate was asked";
  EXPECT_TRUE(write_file_atomic(go, "go"));
  const Json seen = flow.get();
  EXPECT_EQ(limits.wait_for(0s), std::future_status::timeout) << "the rate answered before the refund did";
  EXPECT_FALSE(limits.get().is_error());
  test::edit_till(shop_server::server_state(),
                  [&](std::map<std::string, orders::OrderProgress>& t) { t.erase(order); });
  ASSERT_TRUE(opened);
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen.value("done", "").find("환불했습니다: 3 RVN → " + refund_to), 0u) << seen["done"];
}

}  // namespace
}  // namespace qs::test
