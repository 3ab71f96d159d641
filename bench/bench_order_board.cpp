// The kitchen's and the owner's board as the phones poll it (the states
// route's answer: the orders with their prices, written as JSON) with the
// same 500 paid orders and 1,000 / 10,000 / 100,000 sales over the last 14
// days; target 10 ms at every size, so the ratio to 1,000 sales stays near
// 1. The ledger is dated an hour back, as between two sales; the first
// board of the run (which reads the whole fortnight) is counted apart, and
// so is the first board after each of 9 more sales booked one by one (the
// poll a sale's owner waits for; goal: at most 10 ms at 100,000 sales and
// at most 1.5 times its cost at 1,000).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "base/files.h"
#include "base/json.h"
#include "ledger/ledger_book.h"
#include "orders/order_book.h"
#include "ratio_reporter.h"
#include "scratch_folder.h"
#include "shop_owner/order_board.h"
#include "shop_server/server_state.h"

namespace {

constexpr int64_t kNow = 1709899200;  // 2024-03-08 12:00 UTC: the fortnight spans two month files
constexpr int kOrders = 500;

std::string home_for(int sales) {
  static std::map<int, std::string> homes;
  auto [it, fresh] = homes.try_emplace(sales);
  if (!fresh) return it->second;
  const std::string dir = qs_bench::scratch_folder("qs-bench-board").string();
  std::filesystem::create_directories(std::filesystem::path(dir) / "ledger");
  std::mt19937_64 rng(11);
  static const char* const kNames[] = {"아메리카노", "카페라테", "치즈케이크", "Cold Brew", "딸기 스무디"};
  std::map<std::string, std::string> months;
  for (int i = 0; i < sales; ++i) {
    // Oldest first; the last sales are the board's orders.
    const int64_t at = kNow - 14 * 86'400 + static_cast<int64_t>(i) * (14 * 86'400 - 60) / sales;
    qs::Json items = qs::Json::array();
    for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k)
      items.push_back({{"name", kNames[rng() % 5]}, {"qty", 1 + rng() % 3}, {"price", 4500}});
    const qs::Json sale = {{"kind", "sale"},
                           {"at", at},
                           {"address", "R" + std::to_string(i)},
                           {"txid", std::string(64, 'a')},
                           {"items", items},
                           {"amount", 9000},
                           {"currency", "KRW"},
                           {"rvn", 19.0},
                           {"rate", 473.7},
                           {"sources", {"upbit"}},
                           {"rate_unstable", false},
                           {"rate_direct", true},
                           {"table", nullptr},
                           {"shop", "본점"},
                           {"quoted_at", at - 60},
                           {"confirmations", 1}};
    months[qs::ledger::ledger_month_file(at)] += qs::json_write(sale) + "\n";
  }
  for (const auto& [name, text] : months)
    if (!qs::write_file_atomic(std::filesystem::path(dir) / "ledger" / name, text)) std::abort();
  it->second = dir;
  return dir;
}

// Dates the month files back by `hours`: a stamp the board's last reading
// did not see.
void date_ledger_back(const std::string& home, int hours) {
  const auto at = std::filesystem::file_time_type::clock::now() - std::chrono::hours(hours);
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(home) / "ledger"))
    std::filesystem::last_write_time(e.path(), at);
}

// A server state of its own per size, holding just the board's orders.
const qs::shop_server::ServerState& board_state(int sales) {
  static std::map<int, qs::shop_server::ServerState> states;
  auto [it, fresh] = states.try_emplace(sales, qs::shop_server::empty_server_state());
  if (fresh) {
    qs::orders::OrderBook& book = qs::orders::order_book(it->second);
    for (int i = sales - kOrders; i < sales; ++i)
      book.update("R" + std::to_string(i), [&](qs::orders::Order& o, qs::orders::TicketCounter&) {
        o.progress = qs::orders::OrderProgress{"paid", kNow - (sales - i), static_cast<uint32_t>(i % 1000)};
      });
  }
  return it->second;
}

double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The median first board after one more sale, by sales in the ledger: its
// wall time and the processor time of the polling thread.
struct AfterSale {
  double wall = 0;
  double cpu = 0;
};
std::map<int, AfterSale>& after_sale_ms() {
  static std::map<int, AfterSale> ms;
  return ms;
}

void BM_BoardStates(benchmark::State& state) {
  const int sales = static_cast<int>(state.range(0));
  const std::string home = home_for(sales);
  ::setenv("QUORN_DOROD_HOME", home.c_str(), 1);
  const qs::shop_server::ServerState& server = board_state(sales);
  const auto board = [&] {
    auto states = qs::shop_owner::board_states(server, kNow);
    if (!states) std::abort();
    return qs::json_write(*states);
  };

  date_ledger_back(home, 2);
  // The whole reading is the first board of the run; later runs of the same
  // size find it kept.
  static std::map<int, double> first_read;
  const auto start = std::chrono::steady_clock::now();
  const std::string first = board();
  first_read.try_emplace(sales,
                         std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  if (first.find("\"amount\":9000") == std::string::npos) std::abort();
  // One more sale at a time, as the till books it, then the next poll.
  std::vector<double> after, after_cpu;
  for (int k = 0; k < 9; ++k) {
    const qs::Json sale = {{"kind", "sale"},
                           {"at", kNow - 30 + k},
                           {"address", "N" + std::to_string(k)},
                           {"txid", std::string(64, 'b')},
                           {"amount", 4500},
                           {"currency", "KRW"},
                           {"rvn", 9.5},
                           {"shop", "본점"}};
    if (!qs::ledger::ledger_append(sale)) std::abort();
    const auto booked = std::chrono::steady_clock::now();
    const double cpu = thread_cpu_ms();
    benchmark::DoNotOptimize(board());
    after.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - booked).count());
    after_cpu.push_back(thread_cpu_ms() - cpu);
  }
  std::sort(after.begin(), after.end());
  std::sort(after_cpu.begin(), after_cpu.end());
  after_sale_ms()[sales] = {after[after.size() / 2], after_cpu[after_cpu.size() / 2]};
  size_t bytes = 0;
  for (auto _ : state) {
    std::string answer = board();
    bytes = answer.size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["first_read_ms"] = first_read.at(sales);
  state.counters["after_sale_ms"] = after_sale_ms()[sales].wall;
  state.SetLabel(std::to_string(kOrders) + " orders, " + std::to_string(sales) + " sales in 14 days, answer " +
                 std::to_string(bytes / 1000) + " kB; target 10 ms");
}
BENCHMARK(BM_BoardStates)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int rc = qs_bench::run_with_ratios(
      argc, argv,
      {{"BM_BoardStates/10000", "BM_BoardStates/1000",
        "(the board at 10,000 sales over 1,000; goal: at most 1.50x, ours at most 10 ms)", 1.5, "", 10},
       {"BM_BoardStates/100000", "BM_BoardStates/1000",
        "(the board at 100,000 sales over 1,000; goal: at most 1.50x, ours at most 10 ms)", 1.5, "", 10}});
  if (rc != 0) return rc;
  const auto& after = after_sale_ms();
  if (after.contains(1'000))
    for (int sales : {10'000, 100'000}) {
      if (!after.contains(sales)) continue;
      const double ratio = after.at(sales).wall / after.at(1'000).wall;
      const bool met = ratio <= 1.5 && (sales != 100'000 || after.at(sales).wall <= 10.0);
      std::printf(
          "first board after one more sale at %d sales: %.2f ms (CPU %.2f ms), %.2fx its cost at 1,000 (%.2f ms, "
          "CPU %.2f ms) (contender: the same at 1,000 sales; goal: at most 1.50x%s) %s\n",
          sales, after.at(sales).wall, after.at(sales).cpu, ratio, after.at(1'000).wall, after.at(1'000).cpu,
          sales == 100'000 ? " and at most 10 ms" : "", met ? "met" : "MISSED");
    }
  return 0;
}
