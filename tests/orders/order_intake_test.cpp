// The order intake against the simulated node and an injected price source:
// the accepted order and what it leaves in the server state and the books,
// every refusal in its place in the order of steps, the busy limit on the
// test clock, and the readiness guard.
#include "orders/order_intake.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json.h"
#include "booking/bookings_book.h"
#include "ledger/pending_quotes.h"
#include "intake_test_support.h"
#include "orders/order_lines.h"
#include "shop/stock_holds.h"
#include "support/app_test_env.h"
#include "support/node_sim_env.h"
#include "wallet/wallet_queries.h"
#include "support/order_views.h"

namespace qs::orders {
namespace {

using test_intake::line;

// In seconds, as orders store their times; the test clock takes milliseconds, hence the factor of
// 1000 wherever it is set.
constexpr int64_t kIntakeNow = test_intake::kDeadlineNoon;
// Compared as whole text, so the member order and the wording both count.
const std::string kIntakeBusy = R"({"error":"주문이 너무 몰렸습니다. 잠시 뒤에 다시 눌러 주세요.","busy":true})";

// Joins status and body into one string, so a single comparison covers both and a failed check
// prints the full answer.
std::string intake_answer_text(const IntakeAnswer& a) {
  return std::to_string(http_status_code(a.status)) + " " + json_write(a.body);
}
// `terms`: the refusal's kind and values, which the customer's page words
// in its own language.
std::string intake_refusal(int status, const std::string& text, const char* terms = nullptr) {
  // The error goes in before the refusal, since the result is compared as text with the real
  // answer.
  Json body{{"error", text}};
  if (terms) body["refusal"] = test::parse(terms);
  return std::to_string(status) + " " + json_write(body);
}

// Gives each test a server state of its own, passed to create_order directly, with the café's
// menu, a fixed price source and a stopped clock. The simulated node hands out addresses and takes
// injected faults. SetUp can be called again within a test to return to this starting point, which
// the refusal table relies on.
class IntakeOrders : public test::SimSuite {
 protected:
  void SetUp() override {
    test::SimSuite::SetUp();
    ::tzset();
    state_ = shop_server::empty_server_state();
    state_.shop_profile->set(test_intake::cafe_profile());
    // At 20 won an RVN, the 12000 won coffee order is quoted at 600 RVN.
    prices_ = test_intake::install_rates({{"KRW", 20}});
    // Holds live outside state_, so replacing the state does not drop them; a leftover hold would
    // make an item look sold out.
    shop::clear_stock_holds();
    test_intake::remove_books();
    set_test_clock_ms(kIntakeNow * 1000);
  }
  void TearDown() override {
    // The clock and the price source are shared by the whole process, so both are put back for
    // whatever test runs next.
    clear_test_clock();
    shop::set_price_source(nullptr);
    shop::clear_stock_holds();
  }
  // The total is what the phone claims, not what is charged, so tests that don't look at it leave
  // it at 0.
  static OrderBody body(Json items, double total = 0) {
    OrderBody b;
    b.items = test_intake::sent_items(items);
    b.total = total;
    b.currency = "KRW";
    return b;
  }
  // Two at 4500 and one at 3000 make the 12000 given as the total.
  static OrderBody coffee() { return body(Json::array({line("아메리카노", 2), line("라떼", 1)}), 12000); }
  void set_profile(const char* key, Json value) {
    state_.shop_profile->with([&](Json& p) { p[key] = std::move(value); });
  }
  // The text is pasted into the node's reply as raw JSON, so a caller can send a number with exact
  // digits or, by quoting it, a string.
  void answer_progress(const std::string& progress) {
    env_->node.fault("result", "getblockchaininfo", 0, 1, R"("result":{"verificationprogress":)" + progress + "}");
  }
  size_t order_times() { return state_.recent_order_times->get().size(); }
  // True for exactly one order that is waiting; an empty till and a till with two orders both read
  // as false.
  bool registered_waiting() {
    const auto orders = test::till_of(state_);
    return orders.size() == 1 && orders.begin()->second.state == "waiting";
  }

  // Being a member, it sets the zone before SetUp runs, so the tzset call there picks up UTC and
  // opening hours do not depend on the machine.
  test::ScopedEnv tz_{"TZ", "UTC"};
  shop_server::ServerState state_;
  std::shared_ptr<test_intake::RatePrices> prices_;
};

TEST_F(IntakeOrders, AnAcceptedOrderAnswersAndLeavesItsEntries) {
  OrderBody b = coffee();
  b.total = 11998;  // the phone's sum differs: the menu's 12000 is charged
  // The phone's currency has no say either: the quote below is in KRW, the shop's own.
  b.currency = "USD";
  b.note = "얼음 많이";
  // The surrounding spaces are trimmed, in the answer as well as in the stored label.
  b.table = "  창가 자리  ";
  const IntakeAnswer a = create_order(state_, b);
  ASSERT_EQ(a.status, HttpStatus::ok) << intake_answer_text(a);

  std::vector<std::string> keys;
  for (auto it = a.body.begin(); it != a.body.end(); ++it) keys.push_back(it.key());
  // The JSON keeps insertion order, so this pins the order of the members as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"address", "quote", "fee", "items", "note", "shop", "table", "created"}));
  const std::string address = a.body["address"].get<std::string>();
  EXPECT_FALSE(address.empty());
  EXPECT_EQ(a.body["quote"]["amount"], 12000.0);
  EXPECT_EQ(a.body["quote"]["currency"], "KRW");
  // 12000 won at 20 won an RVN.
  EXPECT_EQ(a.body["quote"]["rvn"], 600.0);
  EXPECT_EQ(a.body["quote"]["expires_at"], kIntakeNow + 300);
  // The fee's total equals the quote, so the developer fee is not added on top of what the
  // customer pays.
  EXPECT_EQ(a.body["fee"]["total"], 600.0);
  EXPECT_EQ(a.body["items"], Json::array({line("아메리카노", 2), line("라떼", 1)}));
  EXPECT_EQ(a.body["note"], "얼음 많이");
  EXPECT_EQ(a.body["shop"], "별빛 카페");
  EXPECT_EQ(a.body["table"], "창가 자리");
  EXPECT_EQ(a.body["created"], kIntakeNow);

  const auto orders = test::till_of(state_);
  ASSERT_TRUE(orders.contains(address));
  EXPECT_EQ(orders.at(address).state, "waiting");
  EXPECT_EQ(orders.at(address).at, kIntakeNow);
  // A waiting order has ticket 0, in memory and in the saved file alike.
  EXPECT_EQ(orders.at(address).ticket, 0u);
  // The same moment as the quote's expires_at, 300 seconds after the order.
  EXPECT_EQ(test::side_of(state_, &Order::until).at(address), kIntakeNow + 300);
  // The side tables hold amounts in the type test::rvn makes, so the answer's doubles are
  // converted before comparing.
  EXPECT_EQ(test::side_of(state_, &Order::fee).at(address), test::rvn(a.body["fee"]["fee"].get<double>()));
  EXPECT_EQ(test::side_of(state_, &Order::expect).at(address), test::rvn(a.body["fee"]["shop_gets"].get<double>()));
  EXPECT_EQ(test::side_of(state_, &Order::table).at(address), "창가 자리");
  EXPECT_EQ(state_.recent_order_times->get(), std::vector<int64_t>{kIntakeNow});

  const auto pending = ledger::pending_quotes_by_address();
  // The pending quote is kept under the order's address, with the menu price of each line added to
  // what the customer sent.
  ASSERT_TRUE(pending.contains(address));
  EXPECT_EQ(pending.at(address)["rvn"], 600.0);
  EXPECT_EQ(pending.at(address)["items"][0]["price"], 4500);

  // Read back from disk, which shows that the order was written out and not just held in memory.
  const Json saved = test_intake::read_home_json("order-state.json");
  ASSERT_TRUE(saved.is_object()) << "order-state.json";
  // Without this flag the loop would pass silently if the address were absent from the file.
  bool found = false;
  for (const Json& o : saved["orders"])
    if (o["address"] == address) {
      found = true;
      EXPECT_EQ(o["state"], "waiting");
      EXPECT_EQ(o["ticket"], 0);
    }
  EXPECT_TRUE(found) << json_write(saved);
}

// Equal bodies are not merged: each call takes a new address from the node and leaves its own till
// entry.
TEST_F(IntakeOrders, TheSameBodyTwiceMakesTwoOrders) {
  const IntakeAnswer first = create_order(state_, coffee());
  const IntakeAnswer second = create_order(state_, coffee());
  ASSERT_EQ(first.status, HttpStatus::ok) << intake_answer_text(first);
  ASSERT_EQ(second.status, HttpStatus::ok) << intake_answer_text(second);
  EXPECT_NE(first.body["address"], second.body["address"]);
  EXPECT_EQ(test::till_of(state_).size(), 2u);
}

// A missing label and one of blanks both answer null, " 7 " is trimmed, and fifteen syllables are
// cut to twelve. The cut counts characters, not bytes: twelve Hangul syllables are 36 bytes in
// UTF-8, so a byte limit could split one.
TEST_F(IntakeOrders, TableLabels) {
  struct Case {
    std::optional<std::string> table;
    Json answered;
  } cases[] = {
      {std::nullopt, nullptr},
      {"   ", nullptr},
      {" 7 ", "7"},
      {"가나다라마바사아자차카타파하각", "가나다라마바사아자차카타"},
  };
  for (const auto& c : cases) {
    OrderBody b = coffee();
    b.table = c.table;
    const IntakeAnswer a = create_order(state_, b);
    ASSERT_EQ(a.status, HttpStatus::ok) << intake_answer_text(a);
    EXPECT_EQ(a.body["table"], c.answered) << c.table.value_or("(none)");
    // An order without a label leaves no entry in the table at all, not an empty one.
    EXPECT_EQ(test::side_of(state_, &Order::table).contains(a.body["address"].get<std::string>()), !c.answered.is_null());
  }
}

// Each side table starts with 500 entries, of which only R-live has an order in the till. The next
// order clears out the 499 whose orders are gone, and keeps R-live and itself.
TEST_F(IntakeOrders, FullSideTablesKeepOnlyLiveOrders) {
  // This till entry is what marks R-live as live; without it, its label and expected amount would
  // count as leftovers too.
  test::edit_till(state_, [](auto& m) { m["R-live"] = OrderProgress{"paid", kIntakeNow - 10, 4}; });
  test::edit_side(state_, &Order::table, [](auto& m) {
    m["R-live"] = "1";
    for (int i = 0; i < 499; ++i) m["R-gone" + std::to_string(i)] = "9";
  });
  test::edit_side(state_, &Order::expect, [](auto& m) {
    m["R-live"] = test::rvn(1.5);
    for (int i = 0; i < 499; ++i) m["R-gone" + std::to_string(i)] = test::rvn(2.5);
  });
  OrderBody b = coffee();
  b.table = "창가";
  const IntakeAnswer a = create_order(state_, b);
  ASSERT_EQ(a.status, HttpStatus::ok) << intake_answer_text(a);
  const std::string address = a.body["address"].get<std::string>();
  const auto tables = test::side_of(state_, &Order::table);
  const auto expects = test::side_of(state_, &Order::expect);
  EXPECT_EQ(tables, (std::map<std::string, std::string>{{"R-live", "1"}, {address, "창가"}}));
  EXPECT_EQ(expects.size(), 2u);
  // The surviving entry keeps its own amount; only the 2.5 ones of the gone orders were dropped.
  EXPECT_EQ(expects.at("R-live"), test::rvn(1.5));
  EXPECT_TRUE(expects.contains(address));
}

// Pins the order of the checks. Many rows arrange two troubles at once, and the expected text
// shows which is met first: items, total, busy limit, hours, node address, price, readiness,
// stock, minimum amount, then booking. Moving a step in create_order changes the answer of the
// rows around it.
TEST_F(IntakeOrders, EachRefusalInItsPlace) {
  const std::string node_error = R"("code":-4,"message":"Keypool ran out")";
  env_->node.fault("error", "getnewaddress", 0, 1, node_error);
  // Runs into the fault armed above to learn how the wallet words this error, so the expected text
  // follows the wallet's wording. Rows that need the fault arm it again.
  const std::string node_text = wallet::node_new_address("order").message();
  const std::string minimum =
      "이 금액(0.005 RVN)은 너무 작아 보낼 수 없습니다. 레이븐이 나를 수 있는 제일 작은 값은 0.01 RVN 입니다. "
      "가게에 말씀해 주세요 — 값이 잘못 적혀 있습니다.";
  const std::string closed = R"({"error":"지금은 주문을 받지 않습니다. 점심시간입니다","closed":true})";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    OrderBody order;
    std::string expected;
    // Tells how far the order got: 0 when it is refused before the busy limit, 1 when it passed
    // the limit and was refused later, and 20 when the list was already full and the refused order
    // was not added.
    size_t times_after;  // entries of the busy list afterwards
    bool registered;     // a waiting order is left behind (none: a refusal gives it back)
  } cases[] = {
      {"items not an array", [] {}, body(Json{{"name", "라떼"}}), intake_refusal(400, "주문할 것을 골라 주세요."), 0,
       false},
      {"nothing on the menu", [] {}, body(Json::array({line("케이크", 1)})),
       intake_refusal(400, "주문할 것을 골라 주세요."), 0, false},
      {"a line past its bounds", [] {},
       body(Json::array({line("라떼", 1), Json{{"name", "라떼"}, {"qty", 1}, {"note", std::string(201, 'n')}}})),
       intake_refusal(400, std::string(kOrderTooLongText)), 0, false},
      {"a zero menu total, busy too",
       [&] {
         // The menu gives 0 while the phone claims 5000; the refusal shows that the menu's sum
         // decides. The full busy list would have answered 429 had it been asked first.
         set_profile("menu", Json::array({Json{{"name", "물"}, {"price", 0}}}));
         state_.recent_order_times->set(std::vector<int64_t>(20, kIntakeNow));
       },
       body(Json::array({line("물", 2)}), 5000), intake_refusal(400, "금액이 올바르지 않습니다."), 20, false},
      {"busy before closed",
       [&] {
         // 59 seconds old still counts within the minute, so all twenty fill it.
         state_.recent_order_times->set(std::vector<int64_t>(20, kIntakeNow - 59));
         set_profile("closed_now", true);
       },
       coffee(), "429 " + kIntakeBusy, 20, false},
      {"closed before the node",
       [&] {
         // The node fault is armed but should stay unused: a 409 here, not a 502, shows that a
         // closed shop takes no address from the node.
         set_profile("closed_now", true);
         set_profile("closed_note", "점심시간입니다");
         env_->node.fault("error", "getnewaddress", 0, 1, node_error);
       },
       coffee(), "409 " + closed, 1, false},
      {"the node's failure before the price",
       [&] {
         // Both troubles answer 502, so the text tells them apart; the price refusal would also
         // carry no_rate.
         env_->node.fault("error", "getnewaddress", 0, 1, node_error);
         prices_->failing = {"KRW"};
       },
       coffee(), intake_refusal(502, node_text), 1, false},
      {"a failed price before readiness",
       [&] {
         prices_->failing = {"KRW"};
         answer_progress("0.5");
       },
       coffee(), R"x(502 {"error":"시세를 가져오지 못했습니다 (KRW)","no_rate":true})x", 1, false},
      {"not ready before stock",
       [&] {
         // The percentage is cut, not rounded: 0.98765 is told as 98.
         answer_progress("0.98765");
         shop::stock_hold_order("R-other", state_.shop_profile->get()["menu"], shop::stored_order_lines(Json::array({line("파이", 2)})),
                                kIntakeNow);
       },
       body(Json::array({line("파이", 1)})),
       intake_refusal(503, "가게 컴퓨터가 정리 중입니다(98%). 조금 뒤에 다시 열어 주세요.",
                      R"({"kind":"catching_up","percent":98})"),
       1, false},
      {"stock before the minimum",
       [&] {
         // Priced in RVN, the 0.005 item is below the 0.01 minimum, and another order holds its
         // only piece. Sold out is answered first.
         set_profile("currency", "RVN");
         set_profile("menu", test::parse(R"([{"name": "사탕", "price": 0.005, "stock": 1}])"));
         shop::stock_hold_order("R-other", state_.shop_profile->get()["menu"], shop::stored_order_lines(Json::array({line("사탕", 1)})),
                                kIntakeNow);
       },
       body(Json::array({line("사탕", 1)})),
       intake_refusal(409, "「사탕」이 방금 다 나갔습니다. 다른 것을 골라 주세요.",
                      R"({"kind":"sold_out","item":"사탕"})"),
       1, false},
      {"the minimum before the booking",
       [&] {
         // The minutes make the item bookable, and the order asks for a time ten minutes ago, so
         // the past slot would be refused if the amount were not refused first.
         set_profile("currency", "RVN");
         set_profile("menu", test::parse(R"([{"name": "사탕", "price": 0.005, "minutes": 15}])"));
       },
       [] {
         OrderBody b = body(Json::array({line("사탕", 1)}));
         b.at = kIntakeNow - 600;
         return b;
       }(),
       intake_refusal(400, minimum, R"({"kind":"too_small","amount":"0.005","least":"0.01"})"), 1, false},
      {"a booking in the past", [] {},
       [] {
         OrderBody b = body(Json::array({line("커트", 1)}));
         b.at = kIntakeNow - 600;
         return b;
       }(),
       intake_refusal(409, "지난 시각은 예약할 수 없습니다.", R"({"kind":"slot_past"})"), 1, false},
  };
  for (const auto& c : cases) {
    // Gives the row a new state, profile, rates, holds and clock, since the arrangement before it
    // may have changed each of them.
    SetUp();
    c.arrange();
    const IntakeAnswer a = create_order(state_, c.order);
    EXPECT_EQ(intake_answer_text(a), c.expected) << c.what;
    EXPECT_EQ(order_times(), c.times_after) << c.what;
    EXPECT_EQ(registered_waiting(), c.registered) << c.what;
    // The books were cleared in SetUp, so a file here could only come from this refused order.
    EXPECT_FALSE(test_intake::read_home_json("order-state.json").is_object()) << c.what << ": refused, not saved";
    // Some rows arm a fault that their refusal comes too early to reach. Left in place, it would
    // strike in a later row.
    env_->node.clear_faults();
  }
}

// A refusal after the order was registered gives back what it took: its
// till entry, its stock hold and its quote, so nothing waits on an address
// no customer learns.
TEST_F(IntakeOrders, AnOrderBelowTheMinimumGivesBackItsHoldsAndEntries) {
  // Three in stock lets the order get past the stock check, so a hold is really taken before the
  // amount is refused.
  set_profile("currency", "RVN");
  set_profile("menu", test::parse(R"([{"name": "사탕", "price": 0.005, "stock": 3}])"));
  // Compared with a snapshot, so the check holds whether or not other quotes are already pending.
  const auto quotes_before = ledger::pending_quotes_by_address();
  const IntakeAnswer a = create_order(state_, body(Json::array({line("사탕", 1)})));
  ASSERT_EQ(a.status, HttpStatus::bad_request) << intake_answer_text(a);
  EXPECT_TRUE(test::till_of(state_).empty());
  EXPECT_TRUE(shop::held_quantities(kIntakeNow).empty());
  EXPECT_EQ(ledger::pending_quotes_by_address(), quotes_before);
  EXPECT_TRUE(test::side_of(state_, &Order::until).empty());
  EXPECT_TRUE(test::side_of(state_, &Order::fee).empty());
}

// An entry counts toward the minute while it is under 60 seconds old and toward the day while
// under 86400. At exactly 60 seconds it leaves the minute but stays listed, hence 21 afterwards;
// at exactly a day it is dropped, so 2000 old entries leave just the new one. Times ahead of the
// clock count as recent, so setting the clock back does not lift the limit.
TEST_F(IntakeOrders, BusyLimitByWindowAndDay) {
  set_profile("closed_now", true);  // an order that passes the limit stops at the hours: no node call
  struct Case {
    const char* what;
    std::vector<int64_t> before;
    bool passes;
    size_t after;
  } cases[] = {
      {"19 in the last minute", std::vector<int64_t>(19, kIntakeNow - 59), true, 20},
      {"20 in the last minute", std::vector<int64_t>(20, kIntakeNow - 59), false, 20},
      {"20 a minute old", std::vector<int64_t>(20, kIntakeNow - 60), true, 21},
      {"1999 in the day", std::vector<int64_t>(1999, kIntakeNow - 86'399), true, 2000},
      {"2000 in the day", std::vector<int64_t>(2000, kIntakeNow - 86'399), false, 2000},
      {"2000 a day old are dropped", std::vector<int64_t>(2000, kIntakeNow - 86'400), true, 1},
      {"20 ahead of a clock set back", std::vector<int64_t>(20, kIntakeNow + 100), false, 20},
  };
  for (const auto& c : cases) {
    state_.recent_order_times->set(c.before);
    const IntakeAnswer a = create_order(state_, coffee());
    // Passing the limit shows as 409, the answer of the closed shop, rather than as an accepted
    // order.
    EXPECT_EQ(a.status, c.passes ? HttpStatus::conflict : HttpStatus::too_many_requests) << c.what;
    if (!c.passes) { EXPECT_EQ(json_write(a.body), kIntakeBusy) << c.what; }
    EXPECT_EQ(order_times(), c.after) << c.what;
  }
}

// The same window with a moving clock, the orders one second apart, so that places come free one
// at a time and not all at once.
TEST_F(IntakeOrders, BusyLimitOnTheClock) {
  set_profile("closed_now", true);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(create_order(state_, coffee()).status, HttpStatus::conflict) << i;
    advance_test_clock_ms(1000);
  }
  EXPECT_EQ(create_order(state_, coffee()).status, HttpStatus::too_many_requests);  // 19 s after the first
  set_test_clock_ms((kIntakeNow + 59) * 1000);
  EXPECT_EQ(create_order(state_, coffee()).status, HttpStatus::too_many_requests);
  set_test_clock_ms((kIntakeNow + 60) * 1000);  // the first is a minute old
  // Nineteen orders are left in the window, so this one is the twentieth and the next is refused
  // again.
  EXPECT_EQ(create_order(state_, coffee()).status, HttpStatus::conflict);
  EXPECT_EQ(create_order(state_, coffee()).status, HttpStatus::too_many_requests);
  // The twenty of the loop and the one let in at +60; the three refused ones left no entry.
  EXPECT_EQ(order_times(), 21u);
}

// One client gets five orders a minute, even while the shop's total of twenty has room. The client
// is the third argument of create_order.
TEST_F(IntakeOrders, EachClientHasItsShareOfTheMinute) {
  set_profile("closed_now", true);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(create_order(state_, coffee(), "10.0.0.5").status, HttpStatus::conflict) << i;
  const IntakeAnswer sixth = create_order(state_, coffee(), "10.0.0.5");
  EXPECT_EQ(intake_answer_text(sixth), "429 " + kIntakeBusy);
  EXPECT_EQ(order_times(), 5u) << "the refused order is not counted";
  // Another client is served at the same moment, so it is the first one's share that ran out, not
  // the shop's total.
  EXPECT_EQ(create_order(state_, coffee(), "10.0.0.6").status, HttpStatus::conflict);
  advance_test_clock_ms(59'000);
  // At 59 seconds the first five still count, and the share is still used up.
  EXPECT_EQ(create_order(state_, coffee(), "10.0.0.5").status, HttpStatus::too_many_requests);
  advance_test_clock_ms(1'000);  // the first five are a minute old
  EXPECT_EQ(create_order(state_, coffee(), "10.0.0.5").status, HttpStatus::conflict);
  // The shop's own total still holds over many clients.
  for (int i = 0; i < 20; ++i) (void)create_order(state_, coffee(), "10.1.0." + std::to_string(i));
  // The first client's latest order and nineteen from the loop fill the twenty places, so even a
  // client not seen before is refused.
  EXPECT_EQ(create_order(state_, coffee(), "10.2.0.1").status, HttpStatus::too_many_requests);
}

// Clients that keep ordering (the outside peer, a tunnel client, two Wi-Fi
// addresses) leave the last of the minute to clients not yet seen in it.
TEST_F(IntakeOrders, ClientsOrderingAgainLeaveRoomForOneMore) {
  set_profile("closed_now", true);
  int served = 0;
  // Four clients with five tries each stay within their own shares and would together just fill
  // the twenty places, so what stops them is the reserve for new clients.
  for (const char* client : {"203.0.113.9", "forwarded:198.51.100.4", "192.168.0.31", "192.168.0.32"})
    for (int i = 0; i < 5; ++i)
      if (create_order(state_, coffee(), client).status == HttpStatus::conflict) ++served;
  // Clients already seen stop where the reserve begins. The fourth client first orders after that
  // point and, being new, takes one place out of the reserve: the one added here.
  EXPECT_EQ(served, 20 - static_cast<int>(kBusyWindowNewClientReserve) + 1);
  // Fills the places that are left with one order each from new clients; all of them must be
  // served.
  for (size_t i = 0; i + served < kBusyWindowOrders; ++i)
    EXPECT_EQ(create_order(state_, coffee(), "192.168.0." + std::to_string(40 + i)).status, HttpStatus::conflict) << i;
  EXPECT_EQ(create_order(state_, coffee(), "192.168.0.99").status, HttpStatus::too_many_requests)
      << "the shop's own total still holds";
  // The day's bound keeps the same room.
  state_.recent_order_times->set(std::vector<int64_t>(kBusyDayOrders - kBusyDayNewClientReserve, kIntakeNow - 3600));
  // Forgets who ordered before, so the client in the next call counts as new once more.
  state_.recent_orders_by_client->set({});
  EXPECT_EQ(create_order(state_, coffee(), "192.168.0.31").status, HttpStatus::conflict);
  // Its order just now made this client a known one, and known clients may not use the reserve;
  // the new client below still may.
  EXPECT_EQ(create_order(state_, coffee(), "192.168.0.31").status, HttpStatus::too_many_requests);
  EXPECT_EQ(create_order(state_, coffee(), "192.168.0.33").status, HttpStatus::conflict);
}

TEST_F(IntakeOrders, ClosedTextWithAndWithoutTheHoursSay) {
  set_profile("closed_now", true);
  const IntakeAnswer plain = create_order(state_, coffee());
  EXPECT_EQ(plain.status, HttpStatus::conflict);
  const std::string text = plain.body["error"].get<std::string>();
  // rfind with position 0 matches only at the start, so this is a prefix test; the text after it
  // is left open.
  EXPECT_EQ(text.rfind("지금은 주문을 받지 않습니다.", 0), 0u) << text;
  EXPECT_EQ(plain.body["closed"], true);
  // Hours that never open: the say text follows after one space.
  set_profile("closed_now", false);
  // closed_now was just taken back, so the refusal can only come from these hours.
  set_profile("hours", Json{{"mon", "x"}});
  const IntakeAnswer hours = create_order(state_, coffee());
  EXPECT_EQ(hours.status, HttpStatus::conflict);
  // Here the prefix includes the trailing space, which shows that something is joined on behind
  // the sentence.
  EXPECT_EQ(hours.body["error"].get<std::string>().rfind("지금은 주문을 받지 않습니다. ", 0), 0u);
}

// The shop is ready from 0.9999 on. Below that the percentage is cut down, so 0.99989999 reads 99%
// and not 100%, and a string in place of the number counts as 0 even if it says 1.
TEST_F(IntakeOrders, ReadinessAtFourNines) {
  struct Case {
    std::string progress;  // JSON text of the member, empty: no member
    bool ready;
    const char* message;
  } cases[] = {
      {"0.9999", true, ""},
      {"1", true, ""},
      {"0.99989999", false, "가게 컴퓨터가 정리 중입니다(99%). 조금 뒤에 다시 열어 주세요."},
      {"0.98765", false, "가게 컴퓨터가 정리 중입니다(98%). 조금 뒤에 다시 열어 주세요."},
      {"0", false, "가게 컴퓨터가 정리 중입니다(0%). 조금 뒤에 다시 열어 주세요."},
      {"\"1\"", false, "가게 컴퓨터가 정리 중입니다(0%). 조금 뒤에 다시 열어 주세요."},
  };
  for (const auto& c : cases) {
    answer_progress(c.progress);
    const ReadyCheck r = shop_ready_check();
    EXPECT_EQ(r.ready, c.ready) << c.progress;
    EXPECT_EQ(r.message, c.message) << c.progress;
  }
  // A reply without the member is treated as no progress, not as ready.
  env_->node.fault("result", "getblockchaininfo", 0, 1, R"("result":{"blocks":3})");
  EXPECT_EQ(shop_ready_check().message, "가게 컴퓨터가 정리 중입니다(0%). 조금 뒤에 다시 열어 주세요.");
  // A node that answers with an error gets a different sentence, without a percentage, as there is
  // no progress to tell.
  env_->node.fault("error", "getblockchaininfo", 0, 1, R"("code":-28,"message":"Loading block index...")");
  const ReadyCheck down = shop_ready_check();
  EXPECT_FALSE(down.ready);
  EXPECT_EQ(down.message, "가게 컴퓨터가 준비 중입니다. 잠시 뒤에 다시 열어 주세요.");
}

// One order carries both a group-buy item and a booked one, so both links must be made under the
// same address. The second half checks that a clash over the time undoes only the later order.
TEST_F(IntakeOrders, ABookingHoldAndAGroupBuyLink) {
  const std::string key(32, 'c');
  Json book = test::parse(R"({"paid": [], "ship": {}, "next_id": 5, "wait": [
      {"id": 4, "key": ")" +
                          key + R"(", "item": "귤 상자", "qty": 1, "state": "offered"}]})");
  // Written after SetUp has removed the books, so the waiting entry is there when the order looks
  // for it.
  ASSERT_TRUE(write_file_atomic(app_home_dir() / "groupbuy.json", json_write(book)));
  OrderBody b = body(Json::array({line("귤 상자", 1), line("커트", 1)}));
  // Id and key both match the offered entry in the book.
  b.wait = WaitRef{4, key};
  b.at = kIntakeNow + 7200;
  const IntakeAnswer a = create_order(state_, b);
  ASSERT_EQ(a.status, HttpStatus::ok) << intake_answer_text(a);
  const std::string address = a.body["address"].get<std::string>();
  // The link runs from the order's address to the waiting entry's id.
  EXPECT_EQ(test_intake::read_home_json("groupbuy.json")["links"][address], 4);
  const auto bookings = booking::load_bookings().items;
  ASSERT_EQ(bookings.size(), 1u);
  EXPECT_EQ(bookings[0]["addr"], address);
  EXPECT_EQ(bookings[0]["at"], kIntakeNow + 7200);
  EXPECT_EQ(bookings[0]["minutes"], 30);
  EXPECT_EQ(bookings[0]["state"], "hold");
  // The hold lasts as long as the quote, 300 seconds, so an unpaid order does not block the time
  // for longer.
  EXPECT_EQ(bookings[0]["until"], kIntakeNow + 300);
  // A second order for the same half hour is refused and gives back what it
  // took: the first order's hold stays alone.
  OrderBody again = body(Json::array({line("커트", 1)}));
  // Starts 29 minutes into the first booking's 30, so the two overlap by a single minute, which is
  // enough to refuse.
  again.at = kIntakeNow + 7200 + 29 * 60;
  const IntakeAnswer taken = create_order(state_, again);
  EXPECT_EQ(
      intake_answer_text(taken),
      intake_refusal(409, "방금 다른 분이 그 시간을 잡았습니다. 다른 시간을 골라 주세요.", R"({"kind":"slot_taken"})"));
  // The refused order had already been registered by then; its till entry is gone again and the
  // first order's remains.
  EXPECT_EQ(test::till_of(state_).size(), 1u);
  EXPECT_TRUE(test::till_of(state_).contains(address));
  ASSERT_EQ(booking::load_bookings().items.size(), 1u);
  EXPECT_EQ(booking::load_bookings().items[0]["state"], "hold");
}

}  // namespace
}  // namespace qs::orders
