// What a staff refund reads at its largest: the limits reply over a refund
// journal just under its 8 MiB ceiling, and the sales of the last 14 days
// over 15 days of 2,000 sales a day. Target for each: under 0.5 s and a
// peak of 100 MiB. `peak_MiB` is the process's resident peak while the
// benchmark ran (the peak is reset after the fixture is built, so run one
// benchmark per process with --benchmark_filter for a clean figure). The
// process's first call is timed apart (`first_call_ms`, with its page
// faults): it touches memory the process never had, which on a virtual
// machine can cost more than the work; the timed loop is the calls after.
// Contender in the same run: the journal's bytes read and parsed as JSON.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/files.h"
#include "base/json.h"
#include "base/record_write.h"
#include "home/paths.h"
#include "ledger/ledger_book.h"
#include "ledger/ledger_summary.h"
#include "ratio_reporter.h"
#include "refunds/refund_journal_file.h"
#include "refunds/staff_refund.h"
#include "refunds/staff_refund_records.h"

namespace {

constexpr int64_t kNow = 1718445600;  // 2024-06-15 10:00 UTC
constexpr int64_t kDay = 86'400;

std::string bench_address(std::mt19937_64& rng) {
  static const char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  std::string a = "R";
  for (int i = 0; i < 33; ++i) a += kAlphabet[rng() % (sizeof kAlphabet - 1)];
  return a;
}

std::string bench_hex(std::mt19937_64& rng, int size) {
  static const char kHex[] = "0123456789abcdef";
  std::string h;
  for (int i = 0; i < size; ++i) h += kHex[rng() % 16];
  return h;
}

// A data home in US dollars (no rate to fetch), made once per process.
void refund_home() {
  static const bool made = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qs-bench-refunds-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    ::setenv("QUORN_DOROD_HOME", tmpl.c_str(), 1);
    static const std::filesystem::path home(tmpl);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(home, ec);
    });
    if (!qs::write_file_atomic(qs::app_home_dir() / "shop.json", R"({"name":"본점","currency":"USD"})"))
      std::abort();
    return true;
  }();
  (void)made;
}

// A journal of a fortnight's reservations, as many as fit under the ceiling.
void fill_refund_journal() {
  static const bool made = [] {
    refund_home();
    std::mt19937_64 rng(11);
    static const char* const kStates[] = {"complete", "complete", "complete", "cancelled", "reserved"};
    qs::refunds::RefundJournal journal;
    std::string text;
    for (;;) {
      qs::refunds::Reservation r;
      r.request_id = bench_hex(rng, 32);
      r.payment_txid = bench_hex(rng, 64);
      r.order_address = bench_address(rng);
      r.to = bench_address(rng);
      r.day = qs::refunds::refund_day_key(kNow - static_cast<int64_t>(rng() % 14) * kDay);
      r.usd = 0.5 + static_cast<double>(rng() % 2000) / 100.0;
      r.amount = r.usd;
      r.currency = "USD";
      r.sats = 100'000'000 + rng() % 2'000'000'000;
      r.state = kStates[rng() % std::size(kStates)];
      if (r.state == "complete") r.txid = bench_hex(rng, 64);
      r.rate = 0.0213;
      r.reason = "손님 요청: 주문 취소 (메뉴 품절)";
      journal.reservations.push_back(std::move(r));
      // Measured every 64 reservations; the batch that crosses the ceiling goes.
      if (journal.reservations.size() % 64 == 0) {
        text.clear();
        qs::refunds::write_refund_journal(journal, text);
        if (text.size() > qs::refunds::kRefundJournalMaxBytes) {
          journal.reservations.resize(journal.reservations.size() - 64);
          break;
        }
      }
    }
    if (!qs::refunds::write_refund_journal_file(qs::refunds::refund_journal_path(), journal)) std::abort();
    return true;
  }();
  (void)made;
}

// 15 UTC days ending today (all in one month), 2,000 sales each: the lines
// ledger_append writes, put in the month file at once (appending them one
// by one flushes the disk 30,000 times).
void fill_sales_ledger() {
  static const bool made = [] {
    refund_home();
    std::mt19937_64 rng(23);
    static const char* const kNames[] = {"아메리카노", "카페라테", "치즈케이크", "Cold Brew", "딸기 스무디"};
    const int64_t first_day = qs::refunds::refund_day_key(kNow) - 14 * kDay;
    std::string lines;
    for (int day = 0; day < 15; ++day) {
      for (int i = 0; i < 2'000; ++i) {
        const int64_t at = first_day + day * kDay + static_cast<int64_t>(rng() % kDay);
        qs::Json items = qs::Json::array();
        for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k)
          items.push_back({{"name", kNames[rng() % 5]}, {"qty", 1 + rng() % 3}, {"price", 4.5}});
        const qs::Json sale = {{"kind", "sale"},       {"at", at},          {"address", bench_address(rng)},
                               {"txid", bench_hex(rng, 64)}, {"items", items}, {"amount", 9.0},
                               {"currency", "USD"},    {"rvn", 422.5},      {"rate", 0.0213},
                               {"sources", {"binance"}}, {"rate_unstable", false}, {"rate_direct", false},
                               {"table", nullptr},     {"shop", "본점"},    {"quoted_at", at - 60},
                               {"confirmations", 1}};
        lines += qs::json_write(sale);
        lines += '\n';
      }
    }
    if (!qs::ensure_owner_only_dir(qs::ledger::ledger_dir()) ||
        !qs::write_file_atomic(qs::ledger::ledger_dir() / qs::ledger::ledger_month_file(kNow), lines))
      std::abort();
    return true;
  }();
  (void)made;
}

// The resident peak (VmHWM) in MiB, and its reset ("5" to clear_refs).
double resident_peak_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}
void reset_resident_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs `call` once per process, untimed by the loop, and reports it.
template <class Call>
void first_call_apart(benchmark::State& state, const Call& call) {
  static double first_ms = -1, first_faults = 0;
  if (first_ms < 0) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    call();
    first_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ::getrusage(RUSAGE_SELF, &after);
    first_faults = static_cast<double>(after.ru_minflt - before.ru_minflt);
  }
  state.counters["first_call_ms"] = first_ms;
  state.counters["first_faults"] = first_faults;
}

void BM_StaffLimitsOver8MiBJournal(benchmark::State& state) {
  fill_refund_journal();
  reset_resident_peak();
  const auto limits = [] {
    qs::Json reply;
    // The lock is free, so the reply comes on this thread.
    qs::refunds::staff_refund_limits(kNow, [&reply](qs::refunds::StaffRefundLimitsReply r) { reply = qs::record_json(r); });
    return reply;
  };
  first_call_apart(state, limits);
  for (auto _ : state) {
    qs::Json reply = limits();
    if (!reply.is_object() || reply.contains("error")) {
      state.SkipWithError(("the limits reply failed: " + qs::json_write(reply)).c_str());
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
  std::error_code ec;
  state.counters["journal_MiB"] =
      static_cast<double>(std::filesystem::file_size(qs::refunds::refund_journal_path(), ec)) / (1024.0 * 1024.0);
  state.counters["peak_MiB"] = resident_peak_mib();
  state.SetLabel("journal under 8 MiB; target 500 ms, 100 MiB");
}
BENCHMARK(BM_StaffLimitsOver8MiBJournal)->Unit(benchmark::kMillisecond);

// The contender: the same journal's bytes read and parsed as JSON, no more.
void BM_JournalParsedPlain(benchmark::State& state) {
  fill_refund_journal();
  for (auto _ : state) {
    auto parsed = qs::read_file(qs::refunds::refund_journal_path(), qs::kBookMost)
                      .match([](const std::string& bytes) { return qs::json_parse(bytes); },
                             [] { return qs::json_parse(""); }, [](const std::string&) { return qs::json_parse(""); });
    if (!parsed) std::abort();
    benchmark::DoNotOptimize(parsed);
  }
  state.SetLabel("the same journal, read and parsed");
}
BENCHMARK(BM_JournalParsedPlain)->Unit(benchmark::kMillisecond);

qs::Json sales_by_address() {
  auto sales = qs::ledger::recent_sales(kNow);
  if (!sales) std::abort();
  return (*sales)->by_address();
}

void BM_LedgerLast14DaysOf15x2000(benchmark::State& state) {
  fill_sales_ledger();
  reset_resident_peak();
  first_call_apart(state, sales_by_address);
  std::size_t addresses = 0;
  for (auto _ : state) {
    qs::Json sales = sales_by_address();
    addresses = sales.size();
    benchmark::DoNotOptimize(sales);
  }
  state.counters["addresses"] = static_cast<double>(addresses);
  state.counters["peak_MiB"] = resident_peak_mib();
  state.SetLabel("15 days of 2,000 sales; target 500 ms, 100 MiB");
}
BENCHMARK(BM_LedgerLast14DaysOf15x2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return qs_bench::run_with_ratios(argc, argv,
                                   {{"BM_StaffLimitsOver8MiBJournal", "BM_JournalParsedPlain",
                                     "(the limits reply over a plain parse of its journal)"}});
}
