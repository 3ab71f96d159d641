// Remote sales and automatic delivery at shop scale: a completion pass over
// 10,000 completed records (target: under 1 s, memory flat: one record at
// a time) and a mark on a full delivered list (5,000 addresses) with its
// undo, so that the list stays full.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <future>
#include <string>

#include "base/json.h"
#include "sales/completions.h"
#include "sales/fills.h"
#include "sales/remote_delivery.h"
#include "scratch_folder.h"

namespace {

// A data home of its own, made once.
const std::filesystem::path& sales_home() {
  static const std::filesystem::path home = [] {
    const std::string dir = qs_bench::scratch_folder("qs-bench-sales").string();
    ::setenv("QUORN_DOROD_HOME", dir.c_str(), 1);
    std::filesystem::create_directories(qs::sales::remote_sales_folder());
    for (int i = 0; i < 10'000; ++i) {
      const std::string id = "order-" + std::to_string(i);
      qs::sales::Record r{{id, "ART", qs::typed_amount(1), "Rbuyer", "Rorder", qs::typed_amount(1.5),
                           std::string(64, 'a'), static_cast<uint32_t>(i)},
                          "completed",
                          std::string(64, 'b')};
      if (!qs::sales::write_sale_record(qs::sales::remote_sales_folder(), r)) std::abort();
    }
    qs::Json fills = qs::Json::object();
    for (int i = 0; i < 4'999; ++i) fills["R" + std::to_string(i)] = 86'400 * (i % 30);
    std::FILE* f = std::fopen((std::filesystem::path(dir) / "fills.json").c_str(), "w");
    const std::string text = qs::json_write(fills);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return std::filesystem::path(dir);
  }();
  return home;
}

long peak_kib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_CompletionPassOverTenThousandRecords(benchmark::State& state) {
  sales_home();
  const long before = peak_kib();
  for (auto _ : state) {
    std::promise<qs::Result<qs::Json>> answered;
    qs::sales::retry_remote_completions("token", [&](qs::Result<qs::Json> r) { answered.set_value(std::move(r)); });
    auto r = answered.get_future().get();
    if (!r || (*r)["pending"] != 0) std::abort();
    benchmark::DoNotOptimize(r);
  }
  // The records are read one at a time: the peak grows by no record count.
  state.counters["peak_growth_KiB"] = static_cast<double>(peak_kib() - before);
  state.SetLabel("10,000 records; target 1 s");
}
BENCHMARK(BM_CompletionPassOverTenThousandRecords)->Unit(benchmark::kMillisecond);

void BM_MarkOnAFullDeliveredList(benchmark::State& state) {
  sales_home();
  for (auto _ : state) {
    if (!qs::sales::mark_filled("Rnew") || !qs::sales::unmark_filled("Rnew")) std::abort();
  }
  state.SetLabel("5,000 addresses, mark and undo");
}
BENCHMARK(BM_MarkOnAFullDeliveredList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
