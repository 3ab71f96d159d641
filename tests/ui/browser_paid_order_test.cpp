// Paid orders reaching the owner's orders screen. While the shop's internet
// stalls: the exchanges, named in the program's own price-services file,
// accept a connection and never answer; a payment seen unconfirmed first
// (which sets the rate of small payments asking), then mined, must turn the
// row paid within a few polls of the block, not after the exchanges' time
// limits. With no customer page open, the screen's own refresh finds the
// payment. A won rate kept from answers long gone takes no payment before
// its block.
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <thread>

#include "base/clock.h"
#include "ledger/ledger_book.h"
#include "ledger/pending_quotes.h"
#include "orders/order_book.h"
#include "orders/order_progress.h"
#include "orders/owed_books.h"
#include "orders/pass_timer.h"
#include "stalled_net_flows.h"
#include "support/failing_opens.h"
#include "support/order_views.h"
#include "support/price_sim.h"

namespace qs::test {
namespace {

int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A pass that began after `second` has run (it saw what came before it).
bool pass_after(int64_t second) {
  return eventually([&] { return shop_server::server_state().last_progress_run->get() > second; }, 60s);
}

// The orders screen on one order a phone placed: 아메리카노 at 2.5 RVN,
// waiting for its money.
class PaidOrderFlows : public StalledNetFlows {
 protected:
  void TearDown() override {
    if (flow_.valid()) flow_.wait();
    if (!order_.empty())
      edit_till(shop_server::server_state(), [&](std::map<std::string, orders::OrderProgress>& t) { t.erase(order_); });
    StalledNetFlows::TearDown();
  }
  // The screen opened on the order; true once it shows it waiting.
  // `paid_wait`: how long the screen may take to show it paid (ms).
  bool board_shows_waiting(const std::string& paid_wait = "90000") {
    const auto made = node_rpc("getnewaddress", Json::array({"order"}));
    if (!made.ok() || !made->is_string()) return false;
    order_ = made->get<std::string>();
    const auto& state = shop_server::server_state();
    put_side(state, order_, &orders::Order::progress, orders::OrderProgress{"waiting", std::time(nullptr), 0});
    put_side(state, order_, &orders::Order::expect, rvn(2.5));
    flow_ = std::async(std::launch::async, [this, paid_wait] {
      return run_flow("paid_order.mjs", {order_, waiting_.string(), mined_.string(), paid_wait});
    });
    return eventually([&] { return fs::exists(waiting_); }, 120s);
  }
  // Paid from an outside wallet.
  bool receive(int confirmations) {
    return node_rpc("sim_receive",
                    Json::array({Json{{"address", order_}, {"amount", "2.5"}, {"confirmations", confirmations}}}))
        .ok();
  }
  // Tells the screen the block came at `at` (ms since the epoch).
  bool block_came(int64_t at) { return write_file_atomic(mined_, std::to_string(at)).ok(); }
  // What the screen saw: {waiting, paidBeforeBlock, afterBlockMs}.
  Json seen() { return flow_.get(); }

  std::string order_;

 private:
  fs::path waiting_ = dir_ / "waiting-seen";
  fs::path mined_ = dir_ / "mined";
  std::future<Json> flow_;
};

using BrowserPaidOrderStalledNet = PaidOrderFlows;
TEST_F(BrowserPaidOrderStalledNet, TheBlockPutsTheOrderOnTheBoardWithoutWaitingOnTheExchanges) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_TRUE(node_rpc("sim_peers", Json::array({3})).ok());
  // Each ask held 6 s: a price that tries all five exchanges takes 30 s.
  ASSERT_NO_FATAL_FAILURE(stall_price_services(6s));
  const bool seen_waiting = board_shows_waiting();

  // The customer's phone follows its order as the page does, every 2 s.
  const auto& state = shop_server::server_state();
  std::atomic<bool> stop{false};
  std::atomic<int64_t> phone_paid_at{0};
  std::thread phone([&] {
    while (!stop) {
      const Json answer = orders::order_state_progress(state, order_);
      if (answer.value("state", "") != "waiting" && phone_paid_at == 0) phone_paid_at = wall_ms();
      for (int i = 0; i < 40 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  struct Join {
    std::atomic<bool>& stop;
    std::thread& t;
    ~Join() {
      stop = true;
      t.join();
    }
  } join{stop, phone};

  int64_t block_at = 0;
  if (seen_waiting) {
    // Paid unconfirmed; the block comes once a payment pass (begun in a
    // later second) has found the payment waiting for it.
    EXPECT_TRUE(receive(0));
    EXPECT_TRUE(pass_after(now_unix())) << "no payment pass ran";
    EXPECT_TRUE(eventually([&] { return stalled_.connections() > 0; }, 30s)) << "no exchange was asked";
    EXPECT_TRUE(node_rpc("sim_generate", Json::array({1})).ok());
    block_at = wall_ms();
    EXPECT_TRUE(block_came(block_at));
  }
  const Json seen = this->seen();
  // The screen's own pass may have found it first: the phone's next poll
  // reads it paid.
  if (seen_waiting) EXPECT_TRUE(eventually([&] { return phone_paid_at > 0; }, 30s));
  stop = true;
  ASSERT_TRUE(seen_waiting);
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  // A pass that waited for the price would be 30 s past its block.
  constexpr int64_t kBoundMs = 15000;
  ASSERT_TRUE(seen["afterBlockMs"].is_number()) << json_write(seen);
  EXPECT_LT(seen["afterBlockMs"].get<int64_t>(), kBoundMs);
  ASSERT_GT(phone_paid_at.load(), 0);
  EXPECT_LT(phone_paid_at.load() - block_at, kBoundMs);
}

// The customer tapped 「지갑 열기」 and left the page: nobody polls the
// order, and the owner's screen alone must find its payment.
using BrowserPaidOrderNoCustomerPage = PaidOrderFlows;
TEST_F(BrowserPaidOrderNoCustomerPage, TheOrdersScreenTurnsAPaidOrderPaidWithinARefresh) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const bool seen_waiting = board_shows_waiting("20000");
  if (seen_waiting) {
    EXPECT_TRUE(receive(1));
    EXPECT_TRUE(block_came(wall_ms()));
  }
  const Json seen = this->seen();
  ASSERT_TRUE(seen_waiting);
  // A refresh a second, a pass at most every 4 s.
  ASSERT_TRUE(seen.is_object() && seen["afterBlockMs"].is_number()) << json_write(seen);
  EXPECT_LT(seen["afterBlockMs"].get<int64_t>(), 10000);
}

// The owner is on the sales screen and no board is open: the program's own
// pass books the paid order, and the screen shows the sale with no click,
// long before its own reload.
class BrowserSalesBooked : public PaidOrderFlows {
 protected:
  // A till order with its quote in the pending book, waiting for its 2.5
  // RVN; the program's payment pass runs on its own.
  void quoted_order(std::int64_t now) {
    const auto made = node_rpc("getnewaddress", Json::array({"order"}));
    ASSERT_TRUE(made.ok() && made->is_string());
    order_ = made->get<std::string>();
    const auto& state = shop_server::server_state();
    ASSERT_TRUE(ledger::record_pending_quote(order_, Json::array({Json{{"name", "아메리카노"}, {"qty", 1}}}),
                                             Json{{"amount", 2.5}, {"currency", "RVN"}, {"rvn", 2.5}}, now,
                                             std::nullopt));
    put_side(state, order_, &orders::Order::progress, orders::OrderProgress{"waiting", now, 0});
    put_side(state, order_, &orders::Order::expect, rvn(2.5));
    orders::keep_payment_pass(state);
  }
};

TEST_F(BrowserSalesBooked, ASaleBookedWhileTheSalesScreenIsShownAppearsWithoutAClick) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_NO_FATAL_FAILURE(quoted_order(std::time(nullptr)));
  const fs::path shown = dir_ / "sales-shown";
  const fs::path mined = dir_ / "sales-mined";
  std::future<Json> flow = std::async(std::launch::async, [&] {
    return run_flow("sales_booked.mjs", {shown.string(), mined.string()});
  });
  const bool seen_shown = eventually([&] { return fs::exists(shown); }, 120s);
  if (seen_shown) EXPECT_TRUE(receive(1));
  EXPECT_TRUE(write_file_atomic(mined, std::to_string(wall_ms())).ok());
  const Json seen = flow.get();
  ASSERT_TRUE(seen_shown);
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["before"], "0건");
  EXPECT_EQ(seen["after"], "1건");
  // A pass at most every 4 s and a look each second; the reload is 30 s.
  ASSERT_TRUE(seen["afterBlockMs"].is_number()) << json_write(seen);
  EXPECT_LT(seen["afterBlockMs"].get<int64_t>(), 10000);
}

// The till moves the paid order while its sale cannot be booked (the
// month's file will not open), and the booking lands seconds later: the
// screen, which saw the till move, keeps reading the books and shows the
// sale as it lands, long before its own reload.
using BrowserSalesBookedLate = BrowserSalesBooked;
TEST_F(BrowserSalesBookedLate, ASaleBookedSecondsAfterTheTillMovedIsFollowed) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  // No retry of its own comes between: the booking lands when the test says.
  orders::reset_owed_books_for_tests(RetryWaits{.first = std::chrono::hours(1), .longest = std::chrono::hours(1)});
  struct Restore {
    ~Restore() { orders::reset_owed_books_for_tests(RetryWaits{}); }
  } restore;
  const std::int64_t now = std::time(nullptr);
  ASSERT_NO_FATAL_FAILURE(quoted_order(now));
  const auto& state = shop_server::server_state();
  const fs::path shown = dir_ / "sales-shown";
  const fs::path booked = dir_ / "sales-booked";
  std::future<Json> flow = std::async(std::launch::async, [&] {
    return run_flow("sales_booked.mjs", {shown.string(), booked.string()});
  });
  const bool seen_shown = eventually([&] { return fs::exists(shown); }, 120s);
  bool moved = false;
  {
    // Every month file a sale of now may go to, the UTC one and its neighbours.
    FailingOpens month({ledger::ledger_month_file(now), ledger::ledger_month_file(now - 86'400 * 2),
                        ledger::ledger_month_file(now + 86'400 * 2)});
    if (seen_shown) EXPECT_TRUE(receive(1));
    moved = eventually(
        [&] { return orders::order_lookup(state, order_).value_or(orders::OrderProgress{}).state == "paid"; }, 60s);
    // Seconds after the till moved, the screen's look has seen it.
    std::this_thread::sleep_for(5s);
    EXPECT_GT(month.failed(), 0) << "the sale was booked with the till's move";
  }
  // Booked now (or by the pass that came first).
  (void)orders::book_owed(state, now_unix());
  EXPECT_TRUE(write_file_atomic(booked, std::to_string(wall_ms())).ok());
  const Json seen = flow.get();
  ASSERT_TRUE(seen_shown);
  ASSERT_TRUE(moved);
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["before"], "0건");
  EXPECT_EQ(seen["after"], "1건");
  // A look each second while the booking is waited for; the reload is 30 s.
  ASSERT_TRUE(seen["afterBlockMs"].is_number()) << json_write(seen);
  EXPECT_LT(seen["afterBlockMs"].get<int64_t>(), 5000);
}

// The exchanges answered once, then fail for more than the few minutes a
// kept rate lasts: a small payment waits for its block.
using BrowserPaidOrderKeptRateDropped = PaidOrderFlows;
TEST_F(BrowserPaidOrderKeptRateDropped, AnUnconfirmedPaymentWaitsForItsBlock) {
  ASSERT_TRUE(PriceSim::get().ok());
  PriceSim::get().reset();
  struct Restore {
    ~Restore() { PriceSim::get().reset(); }
  } restore;
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_TRUE(node_rpc("sim_peers", Json::array({3})).ok());
  ASSERT_NO_FATAL_FAILURE(use_price_services(PriceSim::get().services(2s)));
  // About 100 won per RVN: 30,000 won would take the 2.5 RVN unconfirmed.
  shop::refresh_kept_krw_rate_for_tests();
  const std::string closed = R"({"kind":"close"})";
  std::string script;
  for (const char* route : {"upbit_krw", "upbit_usdt", "bithumb", "binance", "okx", "frankfurter", "erapi"})
    script += std::string(script.empty() ? "" : ",") + "\"" + route + "\":" + closed;
  PriceSim::get().set(R"({"script":{)" + script + "}}");
  shop::age_kept_krw_rate_for_tests(shop::kKeptRateMaxAgeSeconds + 1);

  const bool seen_waiting = board_shows_waiting("20000");
  std::string before_block;
  if (seen_waiting) {
    EXPECT_TRUE(receive(0));
    // Two passes of the screen's refreshes have seen the payment.
    EXPECT_TRUE(pass_after(now_unix() + 4)) << "no second payment pass ran";
    before_block = orders::order_lookup(shop_server::server_state(), order_).value_or(orders::OrderProgress{}).state;
    EXPECT_TRUE(node_rpc("sim_generate", Json::array({1})).ok());
    EXPECT_TRUE(block_came(wall_ms()));
  }
  const Json seen = this->seen();
  ASSERT_TRUE(seen_waiting);
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(before_block, "waiting");
  EXPECT_EQ(seen["paidBeforeBlock"], false);
  EXPECT_TRUE(seen["afterBlockMs"].is_number()) << json_write(seen);
}

}  // namespace
}  // namespace qs::test
