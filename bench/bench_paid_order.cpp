// A paid order on its way to the owner's board, against the simulated node
// the tests use: a customer's phone follows its waiting order as the page
// does (a poll every 2 s, which runs the shop's payment pass at most every
// 4 s), the owner's board reads the till's orders every second as the orders
// screen does, and the payment, too large to be taken unconfirmed, is mined
// at a moment of its own in each run. Printed: from the block to the phone's
// paid answer and to the board's paid row, medians and the largest of the
// runs, with the shop's own price services on a dead network (every
// exchange a loopback server that takes the connection and never answers,
// asked with the program's own time limit) beside exchanges that answer at
// once (the contender).
// Goals: the board's row paid within 2 s of the block at the median with
// either exchanges, and the dead network costing at most 1.25x the quick
// ones. Not part of `make test`.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "orders/order_book.h"
#include "orders/order_progress.h"
#include "orders/order_state.h"
#include "prices/price_services.h"
#include "prices/shop_prices.h"
#include "shop/price_source.h"
#include "shop_server/server_state.h"
#include "support/loopback_server.h"
#include "support/node_sim_env.h"
#include "support/order_views.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kRuns = 12;
constexpr double kBoardGoalSeconds = 2.0;
constexpr double kSlowRatioGoal = 1.25;
constexpr auto kPhonePoll = milliseconds(2000);
constexpr auto kBoardPoll = milliseconds(1000);
// 2,000 RVN at 20 won each is over the 30,000 won taken unconfirmed.
constexpr const char* kPaid = "2000";

class QuickExchanges final : public qs::shop::PriceSource {
 public:
  qs::Result<qs::shop::PriceAnswer> rvn_price_in(std::string_view currency) override {
    return qs::shop::PriceAnswer{
        qs::Json{{"currency", std::string(currency)}, {"symbol", "₩"}, {"rate", 20}, {"direct", true}}, qs::now_unix()};
  }
};

// Every price service at one address that takes each connection and says
// nothing until the client gives up, as a network that hangs does.
struct DeadNetwork {
  qs::testing::LoopbackServer server{[](qs::testing::Connection& c) { c.wait_for_close(); }, 64};
  DeadNetwork() {
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    qs::prices::set_price_services(
        {.upbit = base, .bithumb = base, .binance = base, .okx = base, .frankfurter = base, .exchangerate_api = base});
  }
  ~DeadNetwork() { qs::prices::set_price_services({}); }
};

struct Road {
  double phone = 0;  // seconds from the block
  double board = 0;
};

// Sleeps until `at`, or less once `stop` is set.
void sleep_until(Clock::time_point at, const std::atomic<bool>& stop) {
  while (!stop && Clock::now() < at) std::this_thread::sleep_for(milliseconds(5));
}

std::optional<Road> one_run(qs::test::SimEnv& env, const qs::shop_server::ServerState& state, std::mt19937& rng) {
  const std::string address = env.result("getnewaddress", qs::json_write(qs::Json::array({"order"})));
  qs::test::edit_till(state, [&](auto& orders) {
    orders[address] = qs::orders::OrderProgress{"waiting", qs::now_unix(), 0};
  });
  qs::test::edit_side(state, &qs::orders::Order::expect, [&](auto& m) { m[address] = qs::test::rvn(2000); });
  env.node.receive(address, kPaid, 0);

  std::uniform_int_distribution<int> phase(0, 2999);
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::optional<Clock::time_point> block, phone_at, board_at;
  auto seen = [&](std::optional<Clock::time_point>& slot) {
    std::lock_guard lock(mu);
    if (block && !slot) slot = Clock::now();
  };
  const auto start = Clock::now();
  const auto phone_start = start + milliseconds(phase(rng) % 2000);
  const auto board_start = start + milliseconds(phase(rng) % 1000);
  std::thread phone([&] {
    for (auto at = phone_start; !stop; at += kPhonePoll) {
      sleep_until(at, stop);
      const qs::Json answer = qs::orders::order_state_progress(state, address);
      if (answer.value("state", "") != "waiting") seen(phone_at);
    }
  });
  std::thread board([&] {
    for (auto at = board_start; !stop; at += kBoardPoll) {
      sleep_until(at, stop);
      for (const auto& row : qs::orders::order_states(state).orders)
        if (row.address == address && (row.state == "paid" || row.state == "ready")) seen(board_at);
    }
  });
  // The block comes while the phone already waits.
  std::this_thread::sleep_for(milliseconds(3000 + phase(rng)));
  env.node.generate(1);
  {
    std::lock_guard lock(mu);
    block = Clock::now();
  }
  const auto bound = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < bound) {
    {
      std::lock_guard lock(mu);
      if (phone_at && board_at) break;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  stop = true;
  phone.join();
  board.join();
  std::lock_guard lock(mu);
  if (!phone_at || !board_at) return std::nullopt;
  return Road{std::chrono::duration<double>(*phone_at - *block).count(),
              std::chrono::duration<double>(*board_at - *block).count()};
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures {
  double phone_median = 0, phone_max = 0, board_median = 0, board_max = 0;
};

// Each contender meets the same moments (the polls' phases, the block's
// time), so the two differ only by the exchanges.
std::optional<Figures> runs_with(qs::test::SimEnv& env, std::shared_ptr<qs::shop::PriceSource> exchanges,
                                 const char* name) {
  std::mt19937 rng(86);
  qs::shop::set_price_source(std::move(exchanges));
  const qs::shop_server::ServerState state = qs::shop_server::empty_server_state();
  std::vector<double> phone, board;
  for (int i = 0; i < kRuns; ++i) {
    auto road = one_run(env, state, rng);
    if (!road) {
      std::fprintf(stderr, "run %d: the order was not paid within a minute of its block\n", i + 1);
      return std::nullopt;
    }
    std::printf("  run %2d  exchanges %-6s  phone %5.2f s  board %5.2f s\n", i + 1, name, road->phone, road->board);
    std::fflush(stdout);
    phone.push_back(road->phone);
    board.push_back(road->board);
  }
  qs::shop::set_price_source(nullptr);
  return Figures{median_of(phone), *std::max_element(phone.begin(), phone.end()), median_of(board),
                 *std::max_element(board.begin(), board.end())};
}

}  // namespace

int main() {
  qs::test::SimEnv env;
  if (!env.ok) {
    std::fprintf(stderr, "the simulated node did not start: %s %s\n", env.node.last_error().c_str(),
                 env.node.stderr_text().c_str());
    return 1;
  }
  env.node.set_peers(3);
  std::printf("from the block to the paid order, %d runs each\n", kRuns);
  std::optional<Figures> slow;
  {
    DeadNetwork dead;
    slow = runs_with(env, qs::prices::live_price_source(), "dead");
  }
  const auto quick = runs_with(env, std::make_shared<QuickExchanges>(), "quick");
  if (!slow || !quick) return 1;
  std::printf("\n%-34s %10s %10s %8s\n", "seconds after the block", "dead", "quick", "ratio");
  std::printf("%-34s %10.2f %10.2f %7.2fx\n", "phone says paid, median", slow->phone_median, quick->phone_median,
              slow->phone_median / std::max(quick->phone_median, 1e-3));
  std::printf("%-34s %10.2f %10.2f\n", "phone says paid, largest", slow->phone_max, quick->phone_max);
  const double ratio = slow->board_median / std::max(quick->board_median, 1e-3);
  std::printf("%-34s %10.2f %10.2f %7.2fx  (aim %.2fx: %s)\n", "board row paid, median", slow->board_median,
              quick->board_median, ratio, kSlowRatioGoal, ratio <= kSlowRatioGoal ? "met" : "NOT met");
  std::printf("%-34s %10.2f %10.2f\n", "board row paid, largest", slow->board_max, quick->board_max);
  const double board = std::max(slow->board_median, quick->board_median);
  std::printf("board row paid within %.0f s of the block at the median, either exchanges: %.2f s (%s)\n",
              kBoardGoalSeconds, board, board <= kBoardGoalSeconds ? "met" : "NOT met");
  return 0;
}
