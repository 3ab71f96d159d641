// The member and ticket books at shop scale: search, check-in and the list
// on a 5,000-member book (3.9 MB of JSON; targets: search under 20 ms,
// check-in under 50 ms on tmpfs, the wait an owner notices at the counter),
// a use on a 20,000-ticket book, and one order of 999 passes. A
// book read again with an unchanged text is not parsed again; a change
// still writes the whole book.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/json.h"
#include "members/member_passes.h"
#include "members/member_search.h"
#include "members/ticket_book.h"
#include "scratch_folder.h"

namespace {

constexpr int64_t kJan2026 = 1767225600;

// A data home, on /dev/shm when there is one, holding both books; made once
// and removed when the run ends.
const std::filesystem::path& members_home() {
  static const std::filesystem::path home = [] {
    const std::filesystem::path dir = std::filesystem::exists("/dev/shm")
                                          ? qs_bench::scratch_folder("qs-bench-members", "/dev/shm")
                                          : qs_bench::scratch_folder("qs-bench-members");
    ::setenv("QUORN_DOROD_HOME", dir.c_str(), 1);
    std::mt19937_64 rng(11);
    qs::Json passes = qs::Json::array();
    for (int i = 0; i < 5'000; ++i) {
      qs::Json visits = qs::Json::array();
      for (int v = 0; v < 20; ++v) visits.push_back(kJan2026 - static_cast<int64_t>(rng() % 8'000'000));
      passes.push_back({{"asset", "SHOP/M#" + std::to_string(1000 + i)}, {"name", "회원 " + std::to_string(i)},
                        {"phone", "010-" + std::to_string(1000 + rng() % 9000)}, {"kind", i % 3 ? "period" : "punch"},
                        {"expires", 20260301}, {"visits_total", 1'000'000}, {"visits_used", 3}, {"frozen_at", 0},
                        {"note", ""}, {"extra", qs::Json::object()}, {"visits", visits}, {"memos", qs::Json::array()},
                        {"groups", qs::Json::array({"VIP"})}, {"issued", 1}, {"updated", static_cast<int64_t>(rng() % 1000)}});
    }
    std::ofstream(dir / "passes.json") << qs::json_write(qs::Json{{"passes", passes}});
    qs::Json tickets = qs::Json::array();
    for (int i = 0; i < 20'000; ++i)
      tickets.push_back({{"code", "T" + std::to_string(10'000'000 + i)}, {"item", "월 이용권"}, {"months", 1}, {"days", 0},
                         {"order", "R" + std::to_string(i / 2)}, {"issued", kJan2026}, {"from", 20260101},
                         {"until", 20991231}, {"visits", qs::Json::array()}});
    std::ofstream(dir / "tickets.json") << qs::json_write(qs::Json{{"tickets", tickets}});
    std::ofstream(dir / "member_groups.json") << R"({"groups":["VIP"]})";
    return dir;
  }();
  return home;
}

void BM_MemberSearch(benchmark::State& state) {
  (void)members_home();
  for (auto _ : state) benchmark::DoNotOptimize(qs::members::member_search("회원 49", "VIP", std::nullopt, kJan2026));
}
BENCHMARK(BM_MemberSearch)->Unit(benchmark::kMillisecond);

void BM_MemberCheckIn(benchmark::State& state) {
  (void)members_home();
  for (auto _ : state) benchmark::DoNotOptimize(qs::members::check_in("SHOP/M#3500", kJan2026));
}
BENCHMARK(BM_MemberCheckIn)->Unit(benchmark::kMillisecond);

void BM_MemberList(benchmark::State& state) {
  (void)members_home();
  for (auto _ : state) benchmark::DoNotOptimize(qs::members::list_members(kJan2026));
}
BENCHMARK(BM_MemberList)->Unit(benchmark::kMillisecond);

void BM_TicketUse(benchmark::State& state) {
  (void)members_home();
  for (auto _ : state) benchmark::DoNotOptimize(qs::members::ticket_use("t10019999", kJan2026));
}
BENCHMARK(BM_TicketUse)->Unit(benchmark::kMillisecond);

void BM_TicketsIssued999(benchmark::State& state) {
  (void)members_home();
  const qs::Json menu = qs::Json::array({{{"name", "10일권"}, {"pass_days", 10}}});
  const qs::shop::OrderLines lines = {{.name = "10일권", .qty = 999}};
  int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(members_home() / "tickets.json");
    state.ResumeTiming();
    benchmark::DoNotOptimize(qs::members::issue_tickets_for_order("B" + std::to_string(n++), lines, menu, kJan2026));
  }
}
BENCHMARK(BM_TicketsIssued999)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
