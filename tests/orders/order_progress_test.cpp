// The payment pass against the simulated node: outside payments to order
// addresses move seeded orders on, and a paid order's books follow.
#include "orders/order_progress.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "booking/reservations.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "groupbuy/owner_commands.h"
#include "home/paths.h"
#include "intake_test_support.h"
#include "ledger/book_files.h"
#include "ledger/ledger_book.h"
#include "ledger/ledger_summary.h"
#include "ledger/pending_quotes.h"
#include "ledger/settle.h"
#include "members/ticket_book.h"
#include "orders/intake_routes.h"
#include "orders/order_state.h"
#include "orders/orders_commands.h"
#include "orders/owed_books.h"
#include "platform/headless_shell.h"
#include "progress_server.h"
#include "runtime/runtime.h"
#include "shop/order_payments.h"
#include "shop/shop_profile.h"
#include "shop/stock_holds.h"
#include "support/answer_json.h"
#include "support/app_test_env.h"
#include "support/failing_opens.h"
#include "support/json_text.h"
#include "support/node_sim_env.h"
#include "support/order_views.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs::orders {
namespace {

using shop_server::ServerState;

using test_intake::sales_for;

class OrderProgressPass : public test::SimSuite {
 protected:
  void SetUp() override {
    test::SimSuite::SetUp();
    state_ = shop_server::empty_server_state();
    shop::clear_stock_holds();
    set_test_clock_ms(now_ms_);
  }
  void TearDown() override { clear_test_clock(); }

  std::string new_address() {
    return env_->result("getnewaddress", json_write(Json::array({"order"}))).get<std::string>();
  }
  // A seeded order: its state, expected amount (none when negative) and
  // the second its quote lapses (none when 0).
  std::string open_order(double expect, int64_t until = 0, const std::string& state = "waiting") {
    const std::string address = new_address();
    test::edit_till(state_, [&](auto& orders) { orders[address] = OrderProgress{state, now_unix(), 0}; });
    if (expect >= 0) test::edit_side(state_, &Order::expect, [&](auto& m) { m[address] = test::rvn(expect); });
    if (until != 0) test::edit_side(state_, &Order::until, [&](auto& m) { m[address] = until; });
    return address;
  }
  void pay(const std::string& address, const std::string& amount) { env_->node.receive(address, amount, 1); }
  // A pass with the throttle well behind it.
  PassRun pass() {
    advance_test_clock_ms(10'000);
    return payment_pass(state_);
  }
  std::string state_of(const std::string& address) {
    auto o = order_lookup(state_, address);
    return o ? o->state : "(none)";
  }
  uint32_t ticket_of(const std::string& address) {
    return order_lookup(state_, address).value_or(OrderProgress{}).ticket;
  }

  // Each test its own stretch of time, far from the others.
  static inline int64_t now_ms_ = 1'900'000'000'000;
  ServerState state_;
};

TEST_F(OrderProgressPass, UnknownAndUnverifiedOrdersAnswerOnlyStateAndTicket) {
  const std::string kept = open_order(1);
  test::edit_till(state_, [&](auto& orders) { orders[kept].state = "paid"; });
  test::mark_unverified(state_, kept);
  for (const std::string& address : {std::string(), std::string("Rnothing"), kept})
    EXPECT_EQ(json_write(order_state_progress(state_, address)), R"({"state":"unknown","ticket":0})") << address;
}

TEST_F(OrderProgressPass, PaidOrderAnswersInOrderWithoutAskingTheNode) {
  const std::string address = open_order(1, 0, "paid");
  test::edit_till(state_, [&](auto& orders) { orders[address].ticket = 7; });
  const int before = env_->calls_of("listtransactions");
  const Json answer = order_state_progress(state_, address);
  EXPECT_EQ(env_->calls_of("listtransactions"), before);
  EXPECT_EQ(json_write(answer), R"({"state":"paid","at":)" + std::to_string(now_unix()) +
                                    R"(,"ticket":7,"passes":null,"booking":null,"ship":null})");
}

TEST_F(OrderProgressPass, ThrottleLetsOnePassInFourSecondsAndWaitsOutAClockSetBack) {
  open_order(1);
  const int before = env_->calls_of("listtransactions");
  const int64_t t = now_unix() + 100;
  set_test_clock_ms(t * 1000);
  EXPECT_EQ(payment_pass(state_), PassRun::ran);
  set_test_clock_ms((t + 3) * 1000);
  EXPECT_EQ(payment_pass(state_), PassRun::throttled);
  set_test_clock_ms((t + 4) * 1000);
  EXPECT_EQ(payment_pass(state_), PassRun::ran);
  // The clock goes back: nothing until it is more than 3 s past the last pass.
  set_test_clock_ms((t - 50) * 1000);
  EXPECT_EQ(payment_pass(state_), PassRun::throttled);
  set_test_clock_ms((t + 7) * 1000);
  EXPECT_EQ(payment_pass(state_), PassRun::throttled);
  set_test_clock_ms((t + 8) * 1000);
  EXPECT_EQ(payment_pass(state_), PassRun::ran);
  EXPECT_EQ(env_->calls_of("listtransactions"), before + 3);
}

TEST_F(OrderProgressPass, NothingOpenMeansNoNodeCall) {
  open_order(1, 0, "paid");
  open_order(1, 0, "making");
  const int before = env_->calls_of("listtransactions");
  EXPECT_EQ(pass(), PassRun::idle);
  EXPECT_EQ(env_->calls_of("listtransactions"), before);
}

TEST_F(OrderProgressPass, AmountsAgainstTheExpectedOneWithinTolerance) {
  struct Case {
    const char* what;
    double expect;  // negative: none
    const char* paid;
    const char* state;
  } cases[] = {
      {"short by two hundred-millionths", 10, "9.99999998", "short"},
      {"short by one hundred-millionth", 10, "9.99999999", "paid"},
      {"exact", 10, "10", "paid"},
      // one satoshi under, where a floating sum would land just short
      {"one hundred-millionth under 1.1", 1.1, "1.09999999", "paid"},
      {"one hundred-millionth under 1.00000002", 1.00000002, "1.00000001", "paid"},
      {"two hundred-millionths under 1.1", 1.1, "1.09999998", "short"},
      {"more", 10, "12", "paid"},
      {"no expected amount", -1, "0.5", "paid"},
      {"expected zero", 0, "0.5", "paid"},
  };
  std::vector<std::string> addresses;
  for (const auto& c : cases) {
    addresses.push_back(open_order(c.expect));
    pay(addresses.back(), c.paid);
  }
  ASSERT_EQ(pass(), PassRun::ran);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(state_of(addresses[i]), cases[i].state) << cases[i].what;
    EXPECT_EQ(ticket_of(addresses[i]) != 0, std::string(cases[i].state) == "paid") << cases[i].what;
  }
}

TEST_F(OrderProgressPass, LatePaymentExpiresOnlyPastTheGrace) {
  const int64_t now = now_unix() + 10;  // the pass's own second
  const std::string in_grace = open_order(1, now - 120);
  const std::string late = open_order(1, now - 121);
  const std::string late_short = open_order(5, now - 121);
  pay(in_grace, "1");
  pay(late, "1");
  pay(late_short, "1");
  ASSERT_EQ(pass(), PassRun::ran);
  EXPECT_EQ(state_of(in_grace), "paid");
  EXPECT_EQ(state_of(late), "expired");
  EXPECT_EQ(state_of(late_short), "expired");
  EXPECT_EQ(ticket_of(late), 0u);
}

TEST_F(OrderProgressPass, ShortOrderIsPaidByALaterCoveringPayment) {
  const std::string address = open_order(3);
  pay(address, "1");
  ASSERT_EQ(pass(), PassRun::ran);
  EXPECT_EQ(state_of(address), "short");
  pay(address, "3");
  ASSERT_EQ(pass(), PassRun::ran);
  EXPECT_EQ(state_of(address), "paid");
}

TEST_F(OrderProgressPass, UnconfirmedPaymentWaitsForItsFirstConfirmation) {
  // No price source: no payment is taken before it is mined.
  const std::string address = open_order(1);
  env_->node.receive(address, "1", 0);
  ASSERT_EQ(pass(), PassRun::ran);
  EXPECT_EQ(state_of(address), "waiting");
  env_->node.generate(1);
  ASSERT_EQ(pass(), PassRun::ran);
  EXPECT_EQ(state_of(address), "paid");
}

// No customer page is open: the desk's look at its orders runs the pass,
// in the same 4-second cadence as the customers' polls, and the next look
// shows what it found.
TEST_F(OrderProgressPass, TheDesksLookDrivesThePassWithNoCustomerPolling) {
  auto registry = std::make_shared<Registry>();
  orders_subsystem().register_commands(*registry);
  HeadlessShell shell;
  shell.set_command_handler(make_invoke_handler(registry));
  shop_server::set_server_state_for_tests(state_);
  struct Restore {
    ~Restore() { shop_server::set_server_state_for_tests(shop_server::empty_server_state()); }
  } restore;
  // The state on the desk's list once the look's pass has run.
  auto desk_state = [&](const std::string& address) {
    auto look = [&] {
      const Json rows = shell.invoke("main", "order_states", Json::object()).wait().value["orders"];
      EXPECT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(10)));
      return rows;
    };
    look();
    for (const Json& row : look())
      if (row["address"] == address) return row["state"].get<std::string>();
    return std::string("(none)");
  };
  const std::string first = open_order(1);
  pay(first, "1");
  advance_test_clock_ms(10'000);
  // The node takes its time over the pass's listing: the look answers from
  // what the till keeps (a look that waited for the pass would be told by
  // the watch on entries that wait on nothing).
  env_->node.fault("delay", "listtransactions", 0.3);
  EXPECT_EQ(desk_state(first), "paid");
  // A customer's poll two seconds later finds the pass just run.
  const std::string second = open_order(1);
  pay(second, "1");
  advance_test_clock_ms(2'000);
  EXPECT_EQ(order_state_progress(state_, second)["state"], "waiting");
  EXPECT_EQ(desk_state(second), "waiting");
  advance_test_clock_ms(2'000);
  EXPECT_EQ(desk_state(second), "paid");
}

TEST_F(OrderProgressPass, TicketsCountUpOncePerPaidOrder) {
  test::set_next_ticket(state_, 41);
  test::set_ticket_day(state_, (now_unix() + 10 + local_utc_offset_minutes() * 60) / 86'400);
  const std::string first = open_order(1);
  const std::string second = open_order(1);
  pay(first, "1");
  pay(first, "1");  // a second payment to an order already paid
  pay(second, "1");
  ASSERT_EQ(pass(), PassRun::ran);
  std::set<uint32_t> tickets{ticket_of(first), ticket_of(second)};
  EXPECT_EQ(tickets, (std::set<uint32_t>{41, 42}));
  EXPECT_EQ(order_book(state_).tickets().next, 43u);
  // A later pass leaves paid orders and their tickets alone.
  const auto before = test::till_of(state_);
  ASSERT_EQ(pass(), PassRun::idle);
  EXPECT_EQ(test::till_of(state_).at(first).ticket, before.at(first).ticket);
  EXPECT_EQ(test::side_of(state_, &Order::paid_at).count(first), 1u);
}

// A check still waiting on the node counts as offline once it is slow,
// until it ends; a failed one counts as offline until the next answers.
TEST_F(OrderProgressPass, ASlowOrFailedCheckCountsTheNodeOffline) {
  OrderBook book;
  EXPECT_TRUE(book.node_online(100)) << "before any check";
  book.begin_node_check(100);
  EXPECT_TRUE(book.node_online(100 + kSlowCheckSeconds - 1));
  EXPECT_FALSE(book.node_online(100 + kSlowCheckSeconds));
  book.end_node_check(true);
  EXPECT_TRUE(book.node_online(1000));
  book.begin_node_check(1000);
  book.end_node_check(false);
  EXPECT_FALSE(book.node_online(1000));
  book.begin_node_check(1001);
  book.end_node_check(true);
  EXPECT_TRUE(book.node_online(1001));
}

TEST_F(OrderProgressPass, FailedListingChangesAndSavesNothing) {
  const std::string address = open_order(1);
  pay(address, "1");
  const auto saved = app_home_dir() / "order-state.json";
  std::filesystem::remove(saved);
  env_->node.fault("error", "listtransactions", 0, 1, R"("code":-4,"message":"wallet busy")");
  EXPECT_EQ(pass(), PassRun::check_failed);
  EXPECT_EQ(state_of(address), "waiting");
  EXPECT_FALSE(std::filesystem::exists(saved));
  ASSERT_EQ(pass(), PassRun::ran);
  EXPECT_EQ(state_of(address), "paid");
  EXPECT_TRUE(std::filesystem::exists(saved));
}

TEST_F(OrderProgressPass, PaidOrderCommitsStockAndWritesItBack) {
  const Json menu = test::parse(R"([{"name":"커피","price":3000,"stock":5},{"name":"빵","price":2000,"stock":2}])");
  ASSERT_TRUE(write_file_atomic(app_home_path("shop.json"), json_write(Json{{"name", "가게"}, {"menu", menu}})));
  state_.shop_profile->set(Json{{"name", "가게"}, {"menu", menu}});
  const std::string address = open_order(1);
  ASSERT_FALSE(shop::stock_hold_order(address, menu, shop::stored_order_lines(test::parse(R"([{"name":"커피","qty":2}])")), now_unix()));
  pay(address, "1");
  ASSERT_EQ(pass(), PassRun::ran);
  EXPECT_EQ(state_.shop_profile->get()["menu"][0]["stock"], 3);
  const Json saved = shop::load_shop_json();
  EXPECT_EQ(saved["menu"][0]["stock"], 3);
  EXPECT_EQ(saved["menu"][1]["stock"], 2);
}

TEST_F(OrderProgressPass, PaidOrderBooksOneSaleAndMarksItsBooking) {
  const std::string address = open_order(2);
  const Json items = test::parse(R"([{"name":"커피","qty":1}])");
  ASSERT_TRUE(ledger::record_pending_quote(address, items,
                                           Json{{"rvn", 2.0}, {"amount", 3000}, {"currency", "KRW"}, {"rate", 1500}},
                                           now_unix(), std::nullopt));
  ASSERT_TRUE(booking::booking_hold(address, now_unix() + 3600, 30, now_unix(), now_unix() + 300));
  pay(address, "2");
  pay(address, "2");
  ASSERT_EQ(pass(), PassRun::ran);
  EXPECT_EQ(state_of(address), "paid");
  EXPECT_EQ(sales_for(address), 1);
  EXPECT_EQ(ledger::pending_quotes_by_address().count(address), 0u);
  // The order comes back to waiting by hand: a second pass finds the sale.
  test::edit_till(state_, [&](auto& orders) { orders[address].state = "waiting"; });
  ASSERT_EQ(pass(), PassRun::ran);
  EXPECT_EQ(sales_for(address), 1);

  const Json answer = order_state_progress(state_, address);
  EXPECT_EQ(answer["booking"]["state"], "paid");
  EXPECT_EQ(answer["ship"], nullptr);
}

// The owner's sweep books a sale from its quote; the till follows only for
// an order it lost or one still awaiting its payment. Any other order keeps
// its state and its ticket: a paid one gets no second ticket, a making,
// ready, done or refunded one is not set back.
TEST_F(OrderProgressPass, TheSweepSetsOnlyALostOrAwaitedOrderPaid) {
  const struct {
    const char* state;  // null: the till lost the order
    const char* after;
    bool new_ticket;
  } cases[] = {
      {"waiting", "paid", true}, {"short", "paid", true},         {"expired", "expired", false},
      {"paid", "paid", false},   {"making", "making", false},     {"ready", "ready", false},
      {"done", "done", false},   {"refunded", "refunded", false}, {nullptr, "paid", true},
  };
  constexpr uint32_t kHeld = 7;
  const int64_t before = now_unix();
  std::vector<ledger::SweptSale> swept;
  std::vector<std::string> addresses;
  for (const auto& c : cases) {
    const std::string address = c.state ? open_order(1, 0, c.state) : new_address();
    if (c.state)
      test::edit_till(state_, [&](auto& orders) {
        if (!till_open_state(c.state)) orders[address].ticket = kHeld;
      });
    swept.push_back({address, "tx-" + address, before, 1, Json{{"rvn", 1.0}}});
    addresses.push_back(address);
  }
  advance_test_clock_ms(10'000);
  (void)book_owed_for_sweep(state_, now_unix(), swept);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.state ? c.state : "lost");
    const std::optional<OrderProgress> after = order_lookup(state_, addresses[i]);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->state, c.after);
    if (c.new_ticket) {
      EXPECT_NE(after->ticket, 0u);
      EXPECT_NE(after->ticket, kHeld);
    } else {
      EXPECT_EQ(after->ticket, c.state && !till_open_state(c.state) ? kHeld : 0u);
      EXPECT_EQ(after->at, before);
    }
  }
}

// The whole road over HTTP: the phone places an order, an outside wallet
// pays it, the phone's poll finds it paid with its ticket.
class OrderRoad : public test_progress::ProgressServer {
 protected:
  static void SetUpTestSuite() {
    ProgressServer::SetUpTestSuite();
    register_intake_routes();
  }
  void SetUp() override {
    ProgressServer::SetUp();
    ::tzset();
    state_.shop_profile->set(test_intake::cafe_profile());
    ASSERT_TRUE(write_file_atomic(app_home_path("shop.json"), json_write(test_intake::cafe_profile())));
    prices_ = test_intake::install_rates({{"KRW", 20}});
    shop::clear_stock_holds();
    test_intake::remove_books();
    set_test_clock_ms(kNow * 1000);
  }
  void TearDown() override {
    shop::set_price_source(nullptr);
    shop::clear_stock_holds();
    ProgressServer::TearDown();
  }
  Json order_state(const std::string& address) { return json_of(get("/api/order-state?a=" + address), 200); }
  // The pass timer's turn, the throttle's seconds behind it, then the
  // phone's poll: a poll never runs the pass itself.
  Json after_pass(const std::string& address) {
    advance_test_clock_ms(5'000);
    (void)payment_pass(state_);
    return order_state(address);
  }

  static constexpr int64_t kNow = test_intake::kDeadlineNoon - 86'400;
  test::ScopedEnv tz_{"TZ", "UTC"};
  std::shared_ptr<test_intake::RatePrices> prices_;
};

TEST_F(OrderRoad, PlacedOrderIsPaidByAnOutsideWalletAndPollsToItsTicket) {
  const Json order = json_of(
      post("/api/order", Json{{"items", Json::array({test_intake::line("커트", 1), test_intake::line("파이", 2)})},
                              {"total", 30000},
                              {"currency", "KRW"},
                              {"at", kNow + 3600}}),
      200);
  const std::string address = order["address"];
  EXPECT_EQ(json_write(order_state("R" + address)), R"({"state":"unknown","ticket":0})");
  Json state = order_state(address);
  EXPECT_EQ(state["state"], "waiting");
  EXPECT_EQ(state["ticket"], 0);
  EXPECT_EQ(state["booking"]["state"], "hold");

  env_->node.receive(address, json_write(order["quote"]["rvn"]), 1);
  for (int poll = 0; poll < 3 && state["state"] == "waiting"; ++poll) state = after_pass(address);
  EXPECT_EQ(state["state"], "paid");
  EXPECT_EQ(state["ticket"], 1);
  EXPECT_EQ(state["passes"], nullptr);
  EXPECT_EQ(state["booking"]["state"], "paid");
  EXPECT_EQ(state["ship"], nullptr);

  // One sale with the quote's figures, the quote gone, the pies taken.
  EXPECT_FALSE(ledger::pending_quotes_by_address().contains(address));
  int sales = 0;
  const int64_t day = ledger::local_ymd(kNow, 0);
  for (const Json& e : ledger::ledger_read(day, day, 0, std::nullopt))
    if (e.value("kind", "") == "sale" && e.value("address", "") == address) {
      ++sales;
      EXPECT_EQ(e["rvn"], order["quote"]["rvn"]);
    }
  EXPECT_EQ(sales, 1);
  EXPECT_EQ(shop::load_shop_json()["menu"][4]["stock"], 0);
  EXPECT_EQ(test_intake::read_home_json("order-state.json")["orders"][0]["state"], "paid");
}

// Exchanges that answer the quote and then stall: each later ask waits
// until the test ends (or 15 s), as unreachable ones do.
class StallingPrices final : public shop::PriceSource {
 public:
  Result<shop::PriceAnswer> rvn_price_in(std::string_view currency) override {
    std::unique_lock lock(mu_);
    if (stall_) cv_.wait_for(lock, std::chrono::seconds(15), [&] { return !stall_; });
    return shop::PriceAnswer{Json{{"currency", std::string(currency)},
                                  {"symbol", "₩"},
                                  {"rate", 20},
                                  {"sources", 2},
                                  {"unstable", false},
                                  {"direct", true}},
                             now_unix()};
  }
  void stall(bool on) {
    {
      std::lock_guard lock(mu_);
      stall_ = on;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stall_ = false;
};

// The customer at the counter: from the block that mines the payment to
// the row paid on the owner's board takes one poll of the phone, however
// slowly the exchanges answer; the price counts only for a payment still
// waiting for its block.
TEST_F(OrderRoad, AMinedPaymentReachesTheBoardWithoutWaitingOnTheExchanges) {
  auto prices = std::make_shared<StallingPrices>();
  shop::set_price_source(prices);
  struct Release {
    StallingPrices& p;
    ~Release() { p.stall(false); }
  } release{*prices};
  const Json order = json_of(post("/api/order", Json{{"items", Json::array({test_intake::line("커트", 1)})},
                                                     {"total", 20000},
                                                     {"currency", "KRW"},
                                                     {"at", kNow + 3600}}),
                             200);
  const std::string address = order["address"];
  prices->stall(true);
  // Sent and mined: the payment has its block.
  env_->node.receive(address, json_write(order["quote"]["rvn"]), 0);
  env_->node.generate(1);
  auto board_paid = [&] {
    for (const OrderStateRow& row : order_states(state_).orders)
      if (row.address == address) return row.state == "paid" || row.state == "ready";
    return false;
  };
  // The phone polls on, a pass between its polls.
  EXPECT_TRUE(test::eventually(
      [&] {
        const Json state = after_pass(address);
        return state["state"] != "waiting" && board_paid();
      },
      std::chrono::seconds(10)))
      << "still " << json_write(order_state(address));
  EXPECT_EQ(order_state(address)["ticket"], 1);
}

// A node with no peers takes no unconfirmed payment: the waiting order and
// the desk's list say why, until the node has peers again.
TEST_F(OrderRoad, WithoutPeersTheWaitingOrderSaysTheNodeIsOffTheNetwork) {
  const Json order = json_of(
      post("/api/order",
           Json{{"items", Json::array({test_intake::line("아메리카노", 1)})}, {"total", 4500}, {"currency", "KRW"}}),
      200);
  const std::string address = order["address"];
  env_->node.set_peers(0);
  Json state = after_pass(address);
  EXPECT_EQ(state["state"], "waiting");
  EXPECT_EQ(state["node_offline"], true) << state;
  env_->node.receive(address, json_write(order["quote"]["rvn"]), 0);
  state = after_pass(address);
  EXPECT_EQ(state["state"], "waiting") << "unconfirmed, with no peers";
  EXPECT_EQ(state["node_offline"], true) << state;
  EXPECT_EQ(test::answer_json(order_states(state_))["node_offline"], true);

  env_->node.set_peers(2);
  state = after_pass(address);
  env_->node.set_peers(0);
  EXPECT_EQ(state["state"], "paid") << "a small payment is taken unconfirmed once the node has peers";
  EXPECT_FALSE(state.contains("node_offline")) << state;
  EXPECT_FALSE(test::answer_json(order_states(state_)).contains("node_offline"));
}

// The phone's poll answers from the till however slowly the node answers,
// and a check that failed shows the waiting customer the node as offline
// until one finds it again.
TEST_F(OrderRoad, APollNeverWaitsOnTheNodeAndAFailedCheckShowsItOffline) {
  const Json order = json_of(
      post("/api/order",
           Json{{"items", Json::array({test_intake::line("아메리카노", 1)})}, {"total", 4500}, {"currency", "KRW"}}),
      200);
  const std::string address = order["address"];
  env_->node.receive(address, json_write(order["quote"]["rvn"]), 1);
  env_->node.fault("delay", "listtransactions", 0.3);
  // A pass is due, and the poll still leaves the node alone.
  advance_test_clock_ms(10'000);
  const int asked = env_->calls_of("listtransactions");
  Json state = order_state(address);
  EXPECT_EQ(env_->calls_of("listtransactions"), asked);
  EXPECT_EQ(state["state"], "waiting");
  EXPECT_FALSE(state.contains("node_offline")) << state;

  env_->node.clear_faults();
  env_->node.fault("error", "listtransactions", 0, 1, R"("code":-28,"message":"Loading wallet...")");
  advance_test_clock_ms(5'000);
  ASSERT_EQ(payment_pass(state_), PassRun::check_failed);
  state = order_state(address);
  EXPECT_EQ(state["state"], "waiting");
  EXPECT_EQ(state["node_offline"], true) << state;
  EXPECT_EQ(test::answer_json(order_states(state_))["node_offline"], true);

  state = after_pass(address);
  EXPECT_EQ(state["state"], "paid") << state;
  EXPECT_FALSE(state.contains("node_offline")) << state;
}

TEST_F(OrderRoad, PaidGroupBuyOrderTakesItsOfferedTurnAndShowsItsWaybill) {
  ASSERT_TRUE(write_file_atomic(
      app_home_path("groupbuy.json"),
      json_write(test::parse(R"({"next_id":6,"wait":[{"id":5,"key":"k5","item":"귤 상자","qty":2,"state":"offered",)"
                             R"("until":)" + std::to_string(kNow + 3600) + "}]}"))));
  const Json order = json_of(post("/api/order", Json{{"items", Json::array({test_intake::line("귤 상자", 2)})},
                                                     {"total", 60000},
                                                     {"currency", "KRW"},
                                                     {"wait", Json{{"id", 5}, {"key", "k5"}}}}),
                             200);
  const std::string address = order["address"];
  env_->node.receive(address, json_write(order["quote"]["rvn"]), 1);
  const Json paid = after_pass(address);
  ASSERT_EQ(paid["state"], "paid") << paid;
  EXPECT_EQ(paid["ship"], nullptr);

  const Json book = test_intake::read_home_json("groupbuy.json");
  ASSERT_EQ(book["paid"].size(), 1u) << book;
  EXPECT_EQ(book["paid"][0]["order"], address);
  EXPECT_EQ(book["paid"][0]["item"], "귤 상자");
  EXPECT_EQ(book["paid"][0]["qty"], 2);
  EXPECT_EQ(book["paid"][0]["rvn"], order["quote"]["rvn"]);
  EXPECT_EQ(book["paid"][0]["at"], kNow);
  EXPECT_EQ(book["wait"][0]["state"], "paid");

  // The owner enters the waybill: the customer sees it on both routes.
  auto shipped = groupbuy::gb_ship_set(address, "cj", "1234-5678", kNow + 60);
  ASSERT_TRUE(shipped) << shipped.message();
  const Json waybill = json_of(get("/api/ship?a=" + address), 200);
  EXPECT_EQ(waybill["number"], "12345678");  // the book keeps the digits
  EXPECT_EQ(order_state(address)["ship"], waybill);
}

}  // namespace
}  // namespace qs::orders

namespace qs::orders {
namespace {

Json pass_menu() {
  Json menu = test_intake::cafe_menu();
  menu.push_back(test::parse(R"({"name": "월 이용권", "price": 50000, "pass_months": 1})"));
  return menu;
}

// A till order of passes: paid, it gives one ticket per unit and turns ready.
class OrderPasses : public OrderRoad {
 protected:
  void SetUp() override {
    OrderRoad::SetUp();
    state_.shop_profile->set(test_intake::cafe_profile(pass_menu()));
    ASSERT_TRUE(write_file_atomic(app_home_path("shop.json"), json_write(test_intake::cafe_profile(pass_menu()))));
    for (const char* name : {"tickets.json", "tickets-issued.json"}) std::filesystem::remove(app_home_dir() / name);
  }
  void TearDown() override {
    members::fail_ticket_saves_for_tests(false);
    OrderRoad::TearDown();
  }
  // The order as the intake answers it.
  Json ordered(const Json& items, int64_t total) {
    return json_of(post("/api/order", Json{{"items", items}, {"total", total}, {"currency", "KRW"}}), 200);
  }
  // Pays the order in full from an outside wallet.
  void pay(const Json& order) { env_->node.receive(order["address"], json_write(order["quote"]["rvn"]), 1); }
  // Places the order and pays it: its address.
  std::string place(const Json& items, int64_t total) {
    const Json order = ordered(items, total);
    pay(order);
    return order["address"];
  }
  // Polls until the pass has judged the order.
  Json polled(const std::string& address) {
    Json state = order_state(address);
    for (int poll = 0; poll < 3 && state["state"] == "waiting"; ++poll) state = after_pass(address);
    return state;
  }
  Json paid_order(const Json& items, int64_t total) {
    const std::string address = place(items, total);
    Json state = polled(address);
    state["address"] = address;
    return state;
  }
};

TEST_F(OrderPasses, TwoMonthlyPassesTurnReadyWithTwoCodes) {
  const Json state = paid_order(Json::array({test_intake::line("월 이용권", 2)}), 100000);
  EXPECT_EQ(state["state"], "ready");
  EXPECT_EQ(state["ticket"], 1);
  ASSERT_EQ(state["passes"].size(), 2u);
  EXPECT_NE(state["passes"][0]["code"], state["passes"][1]["code"]);
  EXPECT_EQ(state["passes"][0]["valid"], true);
  EXPECT_EQ(state["passes"][0]["order"], state["address"]);
  // Polled again: the same tickets.
  EXPECT_EQ(order_state(state["address"])["passes"], state["passes"]);

  // An order with one item that is no pass stays paid, with its pass shown.
  const Json mixed = paid_order(Json::array({test_intake::line("월 이용권", 1), test_intake::line("라떼", 1)}), 53000);
  EXPECT_EQ(mixed["state"], "paid");
  EXPECT_EQ(mixed["passes"].size(), 1u);
}

TEST_F(OrderPasses, AFailedIssueShowsNothingAndTheNextPollIssues) {
  members::fail_ticket_saves_for_tests(true);
  const Json state = paid_order(Json::array({test_intake::line("월 이용권", 1)}), 50000);
  EXPECT_EQ(state["state"], "paid");
  EXPECT_EQ(state["passes"], nullptr);
  members::fail_ticket_saves_for_tests(false);
  const Json again = order_state(state["address"]);
  EXPECT_EQ(again["state"], "ready");
  EXPECT_EQ(again["passes"].size(), 1u);
  EXPECT_EQ(again["ticket"], state["ticket"]);
}

// What a paid order's books could not take when the pass saw its payment
// (a book that could not be opened: no descriptor free) is owed with the
// order: done at the next pass, at the poll, by the owner's sweep and at
// start, and never lost by a restart.
class OrderOwedBooks : public OrderPasses {
 protected:
  void SetUp() override {
    OrderPasses::SetUp();
    // The retry is kept out of the way: each test drives the road it means.
    reset_owed_books_for_tests(RetryWaits{.first = std::chrono::hours(1)});
    reset_order_state_saves_for_tests(std::chrono::hours(1));
    set_ledger_has_order(ledger::ledger_has_sale);
  }
  void TearDown() override {
    reset_owed_books_for_tests(RetryWaits{});
    reset_order_state_saves_for_tests(std::chrono::seconds(1));
    set_ledger_has_order(nullptr);
    ledger::set_owed_sales_sweep(nullptr);
    OrderPasses::TearDown();
  }
  // The program started again on the same data folder.
  ServerState restarted() {
    ServerState again = shop_server::empty_server_state();
    again.shop_profile->set(state_.shop_profile->get());
    load_order_state(again);
    return again;
  }
  // The owner's sweep, the till's hook installed for `till`.
  Result<ledger::LedgerSweep> swept_for(const ServerState& till) {
    ledger::set_owed_sales_sweep(
        [&till](const std::vector<ledger::SweptSale>& swept) { return book_owed_for_sweep(till, now_unix(), swept); });
    return ledger::ledger_sweep(1, shop::check_order_payments);
  }
  std::vector<std::string> set_aside() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(app_home_dir()))
      if (const std::string n = e.path().filename().string(); n.find(".bad") != std::string::npos) out.push_back(n);
    return out;
  }
};

TEST_F(OrderOwedBooks, APaidOrderJudgedWhileTheLedgerCannotBeOpenedReadsPaidAfterARestart) {
  const std::string address = place(Json::array({test_intake::line("월 이용권", 1)}), 50000);
  {
    test::FailingOpens full({"pending.json", std::string(ledger::kPendingChangesFile)});
    const Json state = polled(address);
    EXPECT_EQ(state["state"], "paid");  // the customer sees what the till saw
    EXPECT_EQ(state["passes"], nullptr);
    EXPECT_EQ(sales_for(address), 0);
    EXPECT_GT(full.failed(), 0);
  }
  // Saved with the order: the sale and what comes from it are owed.
  const Json saved = test_intake::read_home_json("order-state.json");
  ASSERT_EQ(saved["orders"].size(), 1u) << json_write(saved);
  EXPECT_EQ(saved["orders"][0]["owed"]["sale"], true);
  EXPECT_EQ(saved["orders"][0]["owed"]["tickets"], true);

  const ServerState again = restarted();
  const Json state = order_state_progress(again, address);
  EXPECT_EQ(state["state"], "ready");  // booked at start, its pass issued
  EXPECT_EQ(state["passes"].size(), 1u);
  EXPECT_EQ(sales_for(address), 1);
  EXPECT_FALSE(ledger::pending_quotes_by_address().contains(address));
  EXPECT_TRUE(set_aside().empty());
  EXPECT_FALSE(test_intake::read_home_json("order-state.json")["orders"][0].contains("owed"));
  // Booked once: another start books nothing more.
  (void)restarted();
  EXPECT_EQ(sales_for(address), 1);
}

TEST_F(OrderOwedBooks, AnOwedSaleIsBookedAtTheNextPassOrByTheOwnersSweep) {
  for (const bool by_sweep : {false, true}) {
    SCOPED_TRACE(by_sweep ? "the sweep" : "the next pass");
    const std::string address = place(Json::array({test_intake::line("라떼", 1)}), 3000);
    const std::string month = ledger::ledger_month_file(now_unix());
    {
      test::FailingOpens full({month});
      EXPECT_EQ(polled(address)["state"], "paid");
    }
    EXPECT_EQ(sales_for(address), 0);
    if (by_sweep) {
      ledger::set_owed_sales_sweep([this](const std::vector<ledger::SweptSale>& swept) {
        return book_owed_for_sweep(state_, now_unix(), swept);
      });
      const auto swept = ledger::ledger_sweep(1, [](const std::string&, uint32_t) -> Result<Json> {
        return Json{{"payments", Json::array()}};
      });
      ASSERT_TRUE(swept);
      EXPECT_EQ(swept->settled, 1);
    } else {
      // A pass runs though no order waits.
      advance_test_clock_ms(10'000);
      EXPECT_EQ(payment_pass(state_), PassRun::idle);
    }
    EXPECT_EQ(sales_for(address), 1);
    EXPECT_EQ(test_intake::read_home_json("order-state.json")["orders"].dump().find("\"owed\""), std::string::npos);
  }
}

TEST_F(OrderOwedBooks, TicketsWhoseBookCannotBeOpenedAreIssuedOnceItCanAndARestartKeepsThem) {
  const std::string other =
      R"({"tickets":[{"code":"KEEP0001","item":"월 이용권","order":"Rbefore","until":20991231}]})";
  ASSERT_TRUE(write_file_atomic(app_home_dir() / "tickets.json", other));
  const std::string address = place(Json::array({test_intake::line("월 이용권", 1)}), 50000);
  std::vector<std::string> lines;
  set_log_capture(
      [](const std::string& line, void* to) { static_cast<std::vector<std::string>*>(to)->push_back(line); }, &lines);
  {
    test::FailingOpens full({"tickets.json"});
    const Json state = polled(address);
    EXPECT_EQ(state["state"], "paid");
    EXPECT_EQ(state["passes"], nullptr);
  }
  set_log_capture(nullptr, nullptr);
  // Said with the system's reason, never as a malformed book.
  bool told = false;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(members::kTicketBookMalformed), std::string::npos) << line;
    told = told || line.find(os_error_text(EMFILE)) != std::string::npos;
  }
  EXPECT_TRUE(told);
  EXPECT_EQ(test_intake::read_home_json("tickets.json"), test::parse(other));
  EXPECT_TRUE(set_aside().empty());
  EXPECT_EQ(sales_for(address), 1);

  const ServerState again = restarted();
  const Json state = order_state_progress(again, address);
  EXPECT_EQ(state["state"], "ready");
  ASSERT_EQ(state["passes"].size(), 1u);
  EXPECT_EQ(test_intake::read_home_json("tickets.json")["tickets"].size(), 2u);
}

TEST_F(OrderOwedBooks, ABookingWhoseBookCannotBeOpenedIsMarkedPaidOnceItCan) {
  const Json order = ordered(Json::array({test_intake::line("라떼", 1)}), 3000);
  const std::string address = order["address"];
  ASSERT_TRUE(booking::booking_hold(address, now_unix() + 3600, 30, now_unix(), now_unix() + 600));
  const std::string bookings = json_write(test_intake::read_home_json("bookings.json"));
  pay(order);
  {
    test::FailingOpens full({"bookings.json"});
    EXPECT_EQ(polled(address)["state"], "paid");
  }
  EXPECT_EQ(json_write(test_intake::read_home_json("bookings.json")), bookings);  // not moved aside, not emptied
  EXPECT_TRUE(set_aside().empty());
  // The next poll marks it.
  EXPECT_EQ(order_state(address)["booking"]["state"], "paid");
}

TEST_F(OrderOwedBooks, AQuoteThatCouldNotBeRecordedIsRecordedBeforeItsSale) {
  std::string address;
  {
    test::FailingOpens full({"pending.json", std::string(ledger::kPendingChangesFile)});
    address = place(Json::array({test_intake::line("라떼", 2)}), 6000);
  }
  EXPECT_EQ(polled(address)["state"], "paid");
  EXPECT_EQ(sales_for(address), 1);
  const int64_t today = ledger::local_ymd(now_unix(), 0);
  for (const Json& e : ledger::ledger_read(today - 1, today + 1, 0, std::nullopt))
    if (e.value("address", "") == address) EXPECT_EQ(e["items"][0]["qty"], 2);
}

// The pass marks its orders paid before it writes their sales one by one: a
// save of the till meanwhile (the desk moving another order) carries each
// sale owed, so the data folder a crash leaves at that moment, the pass
// held inside a ledger write and part of that line written, books every
// paid order's sale once at start.
TEST_F(OrderOwedBooks, ATillSavedWhileThePassWritesItsSalesKeepsEverySaleOwed) {
  const std::string other = ordered(Json::array({test_intake::line("라떼", 1)}), 3000)["address"];
  std::vector<std::string> paid;
  for (int i = 0; i < 3; ++i) paid.push_back(place(Json::array({test_intake::line("라떼", 1)}), 3000));
  test::HeldCalls writes;
  ledger::set_append_write_for_tests([&writes](int fd, const char* data, size_t size) {
    writes.hold();
    return ::write(fd, data, size);
  });
  advance_test_clock_ms(5'000);
  std::thread pass([this] { (void)payment_pass(state_); });
  test::wait_until([&] { return writes.held.load() > 0; });
  ASSERT_TRUE(set_order_state(state_, other, "making"));
  // The folder as the crash leaves it.
  test::TempDir crash("qs-crash");
  std::filesystem::copy(app_home_dir(), crash.path(), std::filesystem::copy_options::recursive);
  writes.release();
  pass.join();
  ledger::set_append_write_for_tests(nullptr);
  for (const std::string& address : paid) ASSERT_EQ(sales_for(address), 1);
  std::filesystem::remove_all(app_home_dir());
  std::filesystem::copy(crash.path(), app_home_dir(), std::filesystem::copy_options::recursive);
  for (const std::string& address : paid) ASSERT_EQ(sales_for(address), 0) << "the crash's ledger";
  // The crash came inside the first order's own ledger line: part of it
  // stays at the end of the month's file.
  {
    const std::filesystem::path month = ledger::ledger_dir() / ledger::ledger_month_file(now_unix());
    std::filesystem::create_directories(month.parent_path());
    std::ofstream(month, std::ios::app) << R"({"kind":"sale","at":)" << now_unix() << R"(,"address":")" << paid[0]
                                        << R"(","txid":")";
  }

  const ServerState again = restarted();
  for (const std::string& address : paid) {
    EXPECT_EQ(order_state_progress(again, address)["state"], "paid") << address;
    EXPECT_EQ(sales_for(address), 1) << address;
  }
}

// A paid order restored unverified (its sale was lost before the till owed
// it) reads paid as soon as the owner's sweep books the sale, with no second
// restart.
TEST_F(OrderOwedBooks, TheSweepThatBooksAnUnverifiedOrdersSaleLetsItReadPaid) {
  const Json order = ordered(Json::array({test_intake::line("라떼", 1)}), 3000);
  const std::string address = order["address"];
  // As an earlier version could leave it: paid in the till, its quote kept,
  // no sale in the ledger and nothing owed.
  const std::string at = std::to_string(now_unix());
  ASSERT_TRUE(write_file_atomic(app_home_dir() / "order-state.json",
                                R"({"version":1,"saved_at":1,"next_ticket":2,"ticket_day":1,"orders":[{"address":")" +
                                    address + R"(","state":"paid","at":)" + at + R"(,"ticket":1,"paid_at":)" + at +
                                    "}]}"));
  pay(order);
  const ServerState again = restarted();
  EXPECT_EQ(order_state_progress(again, address)["state"], "unknown");

  const auto swept = swept_for(again);
  ASSERT_TRUE(swept) << swept.message();
  EXPECT_EQ(swept->settled, 1);
  EXPECT_EQ(sales_for(address), 1);
  EXPECT_EQ(order_state_progress(again, address)["state"], "paid");
}

// An order whose record was lost (the program ended before the till was
// saved) while its quote waits in the pending book: the sweep that books its
// sale puts it back as paid, with a ticket, and the till keeps it.
TEST_F(OrderOwedBooks, TheSweepThatBooksALostOrdersSaleMakesItPaid) {
  const Json order = ordered(Json::array({test_intake::line("라떼", 1)}), 3000);
  const std::string address = order["address"];
  pay(order);
  std::filesystem::remove(app_home_dir() / "order-state.json");
  const ServerState again = restarted();
  EXPECT_EQ(order_state_progress(again, address)["state"], "unknown");

  const auto swept = swept_for(again);
  ASSERT_TRUE(swept) << swept.message();
  EXPECT_EQ(swept->settled, 1);
  EXPECT_EQ(sales_for(address), 1);
  const Json state = order_state_progress(again, address);
  EXPECT_EQ(state["state"], "paid") << state;
  EXPECT_NE(state["ticket"], 0);
  const Json saved = test_intake::read_home_json("order-state.json");
  ASSERT_EQ(saved["orders"].size(), 1u) << saved;
  EXPECT_EQ(saved["orders"][0]["address"], address);
  EXPECT_EQ(saved["orders"][0]["state"], "paid");
  EXPECT_EQ(saved["orders"][0]["expect"], order["fee"]["shop_gets"]);
  // Swept again: nothing more is booked.
  const auto again_swept = swept_for(again);
  ASSERT_TRUE(again_swept);
  EXPECT_EQ(again_swept->settled, 0);
  EXPECT_EQ(sales_for(address), 1);
}

}  // namespace
}  // namespace qs::orders
