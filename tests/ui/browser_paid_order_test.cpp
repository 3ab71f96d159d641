// A paid order on the owner's orders screen while the shop's internet
// stalls: the exchanges, named in the program's own price-services file,
// accept a connection and never answer. The payment is seen unconfirmed
// first (which sets the rate of small payments asking), then mined; the
// row must turn paid within a few polls of the block, not after the
// exchanges' time limits.
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <thread>

#include "base/clock.h"
#include "browser_flows.h"
#include "home/paths.h"
#include "orders/order_book.h"
#include "orders/order_progress.h"
#include "prices/price_services.h"
#include "prices/price_settings.h"
#include "prices/prices_commands.h"
#include "shop/price_source.h"
#include "support/loopback_server.h"
#include "support/order_views.h"

namespace qs::test {
namespace {

int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class BrowserPaidOrderStalledNet : public BrowserFlows {
 protected:
  void TearDown() override {
    prices::set_price_services(prices::PriceServices{});
    shop::set_price_source(nullptr);
    BrowserFlows::TearDown();
  }
  // Accepts every connection and says nothing until the client hangs up.
  testing::LoopbackServer stalled_{[](testing::Connection& c) { c.wait_for_close(); }, 64};
};

TEST_F(BrowserPaidOrderStalledNet, TheBlockPutsTheOrderOnTheBoardWithoutWaitingOnTheExchanges) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_TRUE(node_rpc("sim_peers", Json::array({3})).ok());
  // Every price service of the file is the stalled one; read as at start.
  const std::string base = "http://127.0.0.1:" + std::to_string(stalled_.port());
  Json services = Json::object();
  for (const char* key : {"upbit", "bithumb", "binance", "okx", "frankfurter", "exchangerate_api"})
    services[key] = base;
  ASSERT_TRUE(write_file_atomic(app_home_dir() / prices::kPriceServicesFile, json_write(services)));
  // Each ask held 6 s (the file keeps the limit it finds): a price that
  // tries all five exchanges takes 30 s.
  prices::set_price_services(prices::PriceServices{.limit = 6s});
  prices::prices_subsystem().install();
  ASSERT_EQ(prices::price_services().upbit, base);

  // 아메리카노 at 2.5 RVN, ordered from a phone and waiting for its money.
  const auto made = node_rpc("getnewaddress", Json::array({"order"}));
  ASSERT_TRUE(made.ok() && made->is_string());
  const std::string order = made->get<std::string>();
  const auto& state = shop_server::server_state();
  put_side(state, order, &orders::Order::progress, orders::OrderProgress{"waiting", std::time(nullptr), 0});
  put_side(state, order, &orders::Order::expect, rvn(2.5));

  const fs::path waiting = dir_ / "waiting-seen";
  const fs::path mined = dir_ / "mined";
  std::future<Json> flow = std::async(std::launch::async, [&] {
    return run_flow("paid_order.mjs", {order, waiting.string(), mined.string()});
  });

  // The customer's phone follows its order as the page does, every 2 s.
  std::atomic<bool> stop{false};
  std::atomic<int64_t> phone_paid_at{0};
  std::thread phone([&] {
    while (!stop) {
      const Json answer = orders::order_state_progress(state, order);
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

  const bool seen_waiting = eventually([&] { return fs::exists(waiting); }, 120s);
  int64_t block_at = 0;
  if (seen_waiting) {
    // Paid from outside, unconfirmed; the block comes once a payment pass
    // (begun in a later second) has found the payment waiting for it.
    EXPECT_TRUE(
        node_rpc("sim_receive", Json::array({Json{{"address", order}, {"amount", "2.5"}, {"confirmations", 0}}})).ok());
    const int64_t paid_at = now_unix();
    EXPECT_TRUE(eventually([&] { return state.last_progress_run->get() > paid_at; }, 60s)) << "no payment pass ran";
    EXPECT_TRUE(eventually([&] { return stalled_.connections() > 0; }, 30s)) << "no exchange was asked";
    EXPECT_TRUE(node_rpc("sim_generate", Json::array({1})).ok());
    block_at = wall_ms();
    EXPECT_TRUE(write_file_atomic(mined, std::to_string(block_at)));
  }
  const Json seen = flow.get();
  stop = true;
  edit_till(state, [&](std::map<std::string, orders::OrderProgress>& t) { t.erase(order); });
  ASSERT_TRUE(seen_waiting);
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  // A pass that waited for the price would be 30 s past its block.
  constexpr int64_t kBoundMs = 15000;
  ASSERT_TRUE(seen["afterBlockMs"].is_number()) << json_write(seen);
  EXPECT_LT(seen["afterBlockMs"].get<int64_t>(), kBoundMs);
  ASSERT_GT(phone_paid_at.load(), 0);
  EXPECT_LT(phone_paid_at.load() - block_at, kBoundMs);
}

}  // namespace
}  // namespace qs::test
