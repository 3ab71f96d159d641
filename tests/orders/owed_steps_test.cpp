// The books of a paid till order with the runtime's retry on: each step of
// their declared sequence made to fail (at the order for the quote, at the
// payment's judging for the rest) and again at its first retry, on each road
// that judges a payment; once its book opens, every step lands once and the
// order owes nothing.
#include "orders/owed_books.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "booking/reservations.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "home/paths.h"
#include "intake_test_support.h"
#include "ledger/ledger_book.h"
#include "ledger/ledger_summary.h"
#include "ledger/pending_quotes.h"
#include "ledger/settle.h"
#include "members/ticket_book.h"
#include "orders/order_intake.h"
#include "orders/order_progress.h"
#include "orders/order_state.h"
#include "orders/orders_commands.h"
#include "orders/pass_timer.h"
#include "platform/headless_shell.h"
#include "shop/order_payments.h"
#include "shop/stock_holds.h"
#include "support/app_test_env.h"
#include "support/failing_opens.h"
#include "support/node_sim_env.h"
#include "support/waiting.h"

namespace qs::orders {
namespace {

using shop_server::ServerState;
using test_intake::line;
using test_intake::sales_for;

// Who judges the payment, and who follows once the book opens.
enum class Road { poll, timer, board, start, sweep };
constexpr std::pair<Road, const char*> kRoads[] = {
    {Road::poll, "a customer's poll"}, {Road::timer, "the pass timer"}, {Road::board, "the owner's board"},
    {Road::start, "the start"},        {Road::sweep, "the sweep"},
};

// The files whose opens make a step's book refuse; nothing for a step the
// test does not know, which fails it.
std::vector<std::string> failing_files(std::string_view step) {
  if (step == "quote") return {"pending.json", std::string(ledger::kPendingChangesFile)};
  if (step == "sale") return {ledger::ledger_month_file(now_unix())};
  if (step == "booking") return {"bookings.json"};
  if (step == "tickets") return {"tickets.json"};
  if (step == "group") return {"groupbuy.json"};
  return {};
}

// The order as "order-state.json" keeps it, or null.
Json saved_order(const std::string& address) {
  const Json saved = test_intake::read_home_json("order-state.json");
  if (saved.is_object() && saved["orders"].is_array())
    for (const Json& o : saved["orders"])
      if (o["address"] == address) return o;
  return nullptr;
}

bool saved_owing(const std::string& address, std::string_view step) {
  const Json o = saved_order(address);
  if (!o.is_object() || !o.contains("owed")) return false;
  const Json& mark = o["owed"][std::string(step)];
  return step == "quote" ? !mark.is_null() : mark == true;
}

bool group_line_paid(const std::string& address) {
  const Json book = test_intake::read_home_json("groupbuy.json");
  if (!book.is_object() || !book["paid"].is_array()) return false;
  for (const Json& e : book["paid"])
    if (e["order"] == address) return true;
  return false;
}

class OwedStepsRetried : public test::SimSuite {
 protected:
  void SetUp() override {
    test::SimSuite::SetUp();
    ::tzset();
    shop::clear_stock_holds();
    prices_ = test_intake::install_rates({{"KRW", 20}});
    set_test_clock_ms(kNow * 1000);
    Json menu = test_intake::cafe_menu();
    menu[3]["stock"] = 1000;  // the group-buy box, for every case
    menu.push_back(test::parse(R"({"name": "월 이용권", "price": 50000, "pass_months": 1})"));
    profile_ = test_intake::cafe_profile(menu);
    ASSERT_TRUE(write_file_atomic(app_home_path("shop.json"), json_write(profile_)));
    served_ = shop_server::empty_server_state();
    (void)test_intake::start_loopback_shop(served_);
    // The retries on, quick.
    reset_owed_books_for_tests(
        RetryWaits{.first = std::chrono::milliseconds(20), .longest = std::chrono::milliseconds(200)});
    reset_order_state_saves_for_tests(std::chrono::milliseconds(20));
    set_ledger_has_order(ledger::ledger_has_sale);
  }
  void TearDown() override {
    shop_server::stop_server_for_tests();
    shop_server::server_start_slots() = {};
    set_payment_pass_tick_for_tests(std::chrono::seconds(1));
    reset_owed_books_for_tests(RetryWaits{});
    reset_order_state_saves_for_tests(std::chrono::seconds(1));
    set_ledger_has_order(nullptr);
    ledger::set_owed_sales_sweep(nullptr);
    shop_server::set_server_state_for_tests(shop_server::empty_server_state());
    clear_test_clock();
    shop::set_price_source(nullptr);
    shop::clear_stock_holds();
  }

  ServerState fresh_till() {
    ServerState till = shop_server::empty_server_state();
    till.shop_profile->set(profile_);
    return till;
  }
  // A haircut with its time booked, a monthly pass and a group-buy box: an
  // order with something for every step.
  OrderBody order_body() {
    OrderBody b;
    b.items = test_intake::sent_items(Json::array({line("커트", 1), line("월 이용권", 1), line("귤 상자", 1)}));
    b.total = 100000;
    b.currency = "KRW";
    // An hour of its own, the cases' visits never overlapping.
    b.at = now_unix() + 3600 * ++booked_hours_;
    return b;
  }
  bool paid_in(const ServerState& till, const std::string& address) {
    const auto p = order_lookup(till, address);
    return p && (p->state == "paid" || p->state == "ready");
  }
  Result<ledger::LedgerSweep> sweep(const ServerState& till) {
    ledger::set_owed_sales_sweep(
        [till](const std::vector<ledger::SweptSale>& swept) { return book_owed_for_sweep(till, now_unix(), swept); });
    return ledger::ledger_sweep(1, shop::check_order_payments);
  }
  void look_at_the_board(const ServerState& till) {
    shop_server::set_server_state_for_tests(till);
    auto registry = std::make_shared<Registry>();
    orders_subsystem().register_commands(*registry);
    HeadlessShell shell;
    shell.set_command_handler(make_invoke_handler(registry));
    EXPECT_FALSE(shell.invoke("main", "order_states", Json::object()).wait().is_error());
  }
  // Every step landed, once, and nothing is owed in the till or its file.
  bool all_landed(const ServerState& till, const std::string& address) {
    const OrderMap orders = order_book(till).orders();
    const auto it = orders.find(address);
    const std::optional<Json> booking = booking::booking_find(address);
    return sales_for(address) == 1 && booking && (*booking)["state"] == "paid" &&
           members::tickets_for_order(address, now_unix()).tickets.size() == 1 && group_line_paid(address) &&
           it != orders.end() && !it->second.owed && saved_order(address).is_object() &&
           !saved_order(address).contains("owed");
  }

  void walk(const OwedStep& step, Road road) {
    advance_test_clock_ms(61'000);  // a minute's orders of its own
    const std::vector<std::string> files = failing_files(step.name);
    ASSERT_FALSE(files.empty()) << "no way to fail the step " << step.name;
    const bool at_the_order = step.name == "quote";
    // The sweep books the sale itself: only once its quote and the ledger open.
    const bool judged_after = road == Road::sweep && (step.name == "quote" || step.name == "sale");
    // Only the timer's roads have it tick; the start's from the start on.
    const bool ticking = road == Road::timer || road == Road::poll;
    set_payment_pass_tick_for_tests(ticking ? std::chrono::milliseconds(20) : std::chrono::hours(1));

    const ServerState till = fresh_till();
    std::optional<test::FailingOpens> full;
    if (at_the_order) full.emplace(files, true);
    const IntakeAnswer order = create_order(till, order_body());
    ASSERT_EQ(order.status, HttpStatus::ok) << json_write(order.body);
    const std::string address = order.body["address"];
    env_->node.receive(address, json_write(order.body["quote"]["rvn"]), 1);
    if (!full) full.emplace(files, true);

    ServerState judged = till;
    // Whether the road judged the order paid.
    auto judge = [&] {
      advance_test_clock_ms(5'000);
      switch (road) {
        case Road::poll:
        case Road::timer: break;  // the timer's next tick
        case Road::board: look_at_the_board(judged); break;
        case Road::start:
          set_payment_pass_tick_for_tests(std::chrono::milliseconds(20));
          judged = fresh_till();
          load_order_state(judged);
          keep_payment_pass(judged);
          break;
        case Road::sweep: EXPECT_TRUE(sweep(judged)); break;
      }
      const bool paid = test::eventually([&] { return paid_in(judged, address); }, std::chrono::seconds(10));
      EXPECT_TRUE(paid) << "not judged paid";
      return paid;
    };
    if (!judged_after) {
      if (!judge()) return;
    } else if (step.name == "sale") {
      ASSERT_TRUE(sweep(judged));
      EXPECT_FALSE(paid_in(judged, address)) << "judged while its sale could not be booked";
    }
    if (!judged_after || at_the_order) {
      // Owed, kept with the order, and refused again at a retry.
      ASSERT_TRUE(test::eventually([&] { return saved_owing(address, step.name); }, std::chrono::seconds(10)));
      const int refused = full->failed();
      ASSERT_TRUE(test::eventually([&] { return full->failed() > refused; }, std::chrono::seconds(10))) << "no retry";
    }
    full->let_go();
    if (judged_after) {
      if (at_the_order)
        ASSERT_TRUE(test::eventually([&] { return ledger::pending_quotes_by_address().contains(address); },
                                     std::chrono::seconds(10)))
            << "its quote never reached the pending book";
      if (!judge()) return;
    }
    EXPECT_TRUE(test::eventually(
        [&] {
          if (road == Road::poll) (void)order_state_progress(judged, address);
          return all_landed(judged, address);
        },
        std::chrono::seconds(5)))
        << "sales " << sales_for(address) << "; till " << json_write(saved_order(address));
    EXPECT_EQ(sales_for(address), 1);
  }

  static constexpr int64_t kNow = test_intake::kDeadlineNoon - 86'400;
  test::ScopedEnv tz_{"TZ", "UTC"};
  std::shared_ptr<test_intake::RatePrices> prices_;
  Json profile_;
  ServerState served_;
  int64_t booked_hours_ = 0;
};

TEST_F(OwedStepsRetried, EveryStepFailedLandsOnceOnEveryRoad) {
  for (const OwedStep& step : owed_steps())
    for (const auto& [road, name] : kRoads) {
      SCOPED_TRACE(std::string(step.name) + " failing, judged by " + name);
      walk(step, road);
    }
}

}  // namespace
}  // namespace qs::orders
