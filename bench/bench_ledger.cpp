// The till's books at shop scale: a month of 10,000 ledger entries (one
// month file of about 3.5 MB) read as the period summary the window gets
// (the command's entry and its answer as the page receives it) and as
// recent sales by address (target: under 50 ms each), and free slots
// against 1,000 taken spans (target: under 5 ms). Contenders in the same
// run: the same answer built the plain way from the rows' JSON values, the
// month file read and each line parsed into the program's JSON value, and
// the same lines parsed by RapidJSON (a fast parser that builds a value too).
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "base/files.h"
#include "base/heap.h"
#include "base/json.h"
#include "base/record_write.h"
#include "booking/booking_slots.h"
#include "commands/registry.h"
#include "ledger/ledger_book.h"
#include "ledger/ledger_commands.h"
#include "ledger/ledger_summary.h"
#include "platform/shell.h"
#include "ratio_reporter.h"
#include "scratch_folder.h"

namespace {

// The bytes of a file the bench made itself: any other outcome ends the run.
std::string bench_file_bytes(const std::filesystem::path& file) {
  return qs::read_file(file, qs::kBookMost)
      .match([](std::string bytes) { return bytes; }, []() -> std::string { std::abort(); },
             [](const std::string&) -> std::string { std::abort(); });
}

constexpr int64_t kMarch2024 = 1709251200;  // 2024-03-01 00:00 UTC

// A sale line as the till writes it.
qs::Json till_sale(int64_t at, int i, qs::Json items) {
  return {{"kind", "sale"},
          {"at", at},
          {"address", "R" + std::to_string(i)},
          {"txid", "ab"},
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
}

// A data home holding one month of sales and refunds, made once.
const std::filesystem::path& ledger_home() {
  static const std::filesystem::path home = [] {
    const std::string dir = qs_bench::scratch_folder("qs-bench-ledger").string();
    ::setenv("QUORN_DOROD_HOME", dir.c_str(), 1);
    std::mt19937_64 rng(7);
    static const char* const kNames[] = {"아메리카노", "카페라테", "치즈케이크", "Cold Brew", "딸기 스무디"};
    for (int i = 0; i < 10'000; ++i) {
      const int64_t at = kMarch2024 + static_cast<int64_t>(rng() % (30 * 86'400));
      if (i % 50 == 0) {
        if (!qs::ledger::ledger_append_refund("R" + std::to_string(i), "tx", 4500, "KRW",
                                               qs::Amount::from_sats(950'000'000), 473.7, "환불", at))
          std::abort();
        continue;
      }
      qs::Json items = qs::Json::array();
      for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k)
        items.push_back({{"name", kNames[rng() % 5]}, {"qty", 1 + rng() % 3}, {"price", 4500}});
      if (!qs::ledger::ledger_append(till_sale(at, i, std::move(items)))) std::abort();
    }
    return std::filesystem::path(dir);
  }();
  return home;
}

std::filesystem::path month_file() { return ledger_home() / "ledger" / "2024-03.jsonl"; }

// Months of 1k, 10k and 100k sales for the range at each size: written
// whole, line by line as the ledger appends them, in months apart so that
// no range reads another's file, and all by the one generator, so that the
// sizes differ in nothing but their rows (the month above has refunds and
// more names, and its answer is another measure of growth).
struct SizedMonth {
  int rows;
  int64_t from_ymd, to_ymd;
  int64_t start;  // the month's first second, UTC
  const char* file;
};
constexpr SizedMonth kSizedMonths[] = {{1'000, 20240601, 20240630, 1717200000, "2024-06.jsonl"},
                                       {10'000, 20241101, 20241130, 1730419200, "2024-11.jsonl"},
                                       {100'000, 20240901, 20240930, 1725148800, "2024-09.jsonl"}};

const SizedMonth& sized_month(int rows) {
  static const bool written = [] {
    (void)ledger_home();
    std::mt19937_64 rng(9);
    for (const SizedMonth& m : kSizedMonths) {
      std::string text;
      for (int i = 0; i < m.rows; ++i) {
        const int64_t at = m.start + static_cast<int64_t>(rng() % (29 * 86'400));
        qs::Json items = qs::Json::array();
        for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k)
          items.push_back({{"name", k % 2 ? "카페라테" : "Cold Brew"}, {"qty", 1 + rng() % 3}, {"price", 4500}});
        qs::json_write_to(text, till_sale(at, i, std::move(items)));
        text.push_back('\n');
      }
      if (!qs::write_file_atomic(ledger_home() / "ledger" / m.file, text)) std::abort();
    }
    return true;
  }();
  (void)written;
  for (const SizedMonth& m : kSizedMonths)
    if (m.rows == rows) return m;
  std::abort();
}

std::string size_label() {
  const auto bytes = std::filesystem::file_size(month_file());
  return "10,000 rows, " + std::to_string(bytes / 1000) + " kB";
}

template <class Line>
void each_line(const std::string& text, Line&& line) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    line(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
  }
}

// The ledger_range command run through the registry: its answer in the
// envelope the page receives, as the window's bridge writes it.
std::string month_answer(qs::Registry& registry, const qs::Json& payload) {
  std::string envelope;
  qs::Invoke inv;
  inv.command = "ledger_range";
  inv.payload = payload;
  inv.reply = qs::Responder([&envelope](qs::InvokeAnswer a) {
    if (a.kind == qs::InvokeAnswer::Kind::written)
      envelope = qs::written_envelope(a.text);
    else if (a.kind == qs::InvokeAnswer::Kind::value)
      envelope = qs::json_write(qs::Json{{"k", "v"}, {"v", std::move(a.value)}});
  });
  if (!registry.dispatch(std::move(inv)) || envelope.empty()) std::abort();
  return envelope;
}

// A month file read and each line parsed by RapidJSON, one pool for the
// whole file, as a reader of many small texts would.
void parse_by_rapidjson(const std::filesystem::path& file, size_t lines) {
  const std::string r = bench_file_bytes(file);
  rapidjson::MemoryPoolAllocator<> pool;
  std::vector<rapidjson::Document> rows;
  rows.reserve(lines);
  each_line(r, [&](std::string_view line) {
    rows.emplace_back(&pool).Parse(line.data(), line.size());
    if (rows.back().HasParseError()) std::abort();
  });
  benchmark::DoNotOptimize(rows);
}

// What the owner waits for: the command's entry run through the registry
// and its answer in the envelope the page receives, as the window's bridge
// writes it.
void BM_LedgerRangeMonth(benchmark::State& state) {
  (void)ledger_home();
  qs::Registry registry;
  qs::ledger::ledger_subsystem().register_commands(registry);
  const qs::Json payload = {{"fromYmd", 20240301}, {"toYmd", 20240331}, {"tzOffsetMin", 540}};
  size_t answer_bytes = 0;
  for (auto _ : state) {
    const std::string envelope = month_answer(registry, payload);
    answer_bytes = envelope.size();
    benchmark::DoNotOptimize(envelope);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(month_file())));
  state.SetLabel(size_label() + ", answer " + std::to_string(answer_bytes / 1000) + " kB; target 50 ms");
}
BENCHMARK(BM_LedgerRangeMonth)->Unit(benchmark::kMillisecond);

// The month's answer at 1k, 10k and 100k rows, beside a RapidJSON parse of
// the same file: the answer's cost should follow the file's bytes.
void BM_LedgerRangeSized(benchmark::State& state) {
  const SizedMonth& m = sized_month(static_cast<int>(state.range(0)));
  qs::Registry registry;
  qs::ledger::ledger_subsystem().register_commands(registry);
  const qs::Json payload = {{"fromYmd", m.from_ymd}, {"toYmd", m.to_ymd}, {"tzOffsetMin", 0}};
  for (auto _ : state) benchmark::DoNotOptimize(month_answer(registry, payload));
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * std::filesystem::file_size(ledger_home() / "ledger" / m.file)));
}
BENCHMARK(BM_LedgerRangeSized)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_MonthParsedByRapidJsonSized(benchmark::State& state) {
  const SizedMonth& m = sized_month(static_cast<int>(state.range(0)));
  const std::filesystem::path file = ledger_home() / "ledger" / m.file;
  for (auto _ : state) parse_by_rapidjson(file, static_cast<size_t>(m.rows));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(file)));
}
BENCHMARK(BM_MonthParsedByRapidJsonSized)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The same summary as a record with its rows as values, as the program's
// other readers of the period take it (the pairing desk, the assistant).
void BM_LedgerRangeRecord(benchmark::State& state) {
  (void)ledger_home();
  for (auto _ : state) benchmark::DoNotOptimize(qs::ledger::ledger_range(20240301, 20240331, 540, std::nullopt));
  state.SetLabel(size_label());
}
BENCHMARK(BM_LedgerRangeRecord)->Unit(benchmark::kMillisecond);

// The answer built the plain way: the record's value, then its envelope
// written from it.
void BM_LedgerRangeFromValues(benchmark::State& state) {
  (void)ledger_home();
  for (auto _ : state) {
    qs::Json answer = qs::record_json(qs::ledger::ledger_range(20240301, 20240331, 540, std::nullopt));
    benchmark::DoNotOptimize(qs::json_write(qs::Json{{"k", "v"}, {"v", std::move(answer)}}));
  }
  state.SetLabel(size_label());
}
BENCHMARK(BM_LedgerRangeFromValues)->Unit(benchmark::kMillisecond);

void BM_MonthFileParsedPlain(benchmark::State& state) {
  (void)ledger_home();
  for (auto _ : state) {
    const std::string r = bench_file_bytes(month_file());
    std::vector<qs::Json> rows;
    each_line(r, [&](std::string_view line) { rows.push_back(*qs::json_parse(line)); });
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(month_file())));
  state.SetLabel(size_label() + ", read and parsed");
}
BENCHMARK(BM_MonthFileParsedPlain)->Unit(benchmark::kMillisecond);

void BM_MonthFileParsedByRapidJson(benchmark::State& state) {
  (void)ledger_home();
  for (auto _ : state) parse_by_rapidjson(month_file(), 10'000);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(month_file())));
  state.SetLabel(size_label() + ", read and parsed");
}
BENCHMARK(BM_MonthFileParsedByRapidJson)->Unit(benchmark::kMillisecond);

void BM_LedgerLast14Days(benchmark::State& state) {
  (void)ledger_home();
  for (auto _ : state) {
    auto sales = qs::ledger::recent_sales(kMarch2024 + 20 * 86'400);
    if (!sales) std::abort();
    benchmark::DoNotOptimize((*sales)->by_address());
  }
  state.SetLabel("15 days of the month; target 50 ms");
}
BENCHMARK(BM_LedgerLast14Days)->Unit(benchmark::kMillisecond);

void BM_BookingSlots1000Taken(benchmark::State& state) {
  const int64_t now = kMarch2024;
  qs::Json taken = qs::Json::array();
  for (int i = 0; i < 1000; ++i) taken.push_back({{"at", now + 86'400 * 8 + i * 1800}, {"minutes", 30}});
  const qs::booking::HoursStatus open = [](const qs::Json&, int64_t, int64_t) { return qs::Json{{"open", true}}; };
  for (auto _ : state) benchmark::DoNotOptimize(qs::record_json(qs::booking::booking_slots(qs::Json::object(), taken, 60, now, 540, open)));
  state.SetLabel("1,000 taken spans; target 5 ms");
}
BENCHMARK(BM_BookingSlots1000Taken)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // As the program keeps them.
  qs::keep_large_buffers_in_the_heap();
  return qs_bench::run_with_ratios(
      argc, argv,
      {{"BM_LedgerRangeMonth", "BM_MonthFileParsedByRapidJson",
        "(the month's answer as the page receives it over a plain RapidJSON parse of the same bytes; goal: ours at "
        "most 50 ms)",
        0, "", 50},
       {"BM_LedgerRangeMonth", "BM_LedgerRangeFromValues", "(the same over the answer built from the rows' values)"},
       {"BM_LedgerLast14Days", "BM_MonthFileParsedByRapidJson",
        "(recent sales by address over a plain RapidJSON parse of the month; goal: ours at most 50 ms)", 0, "", 50},
       {"BM_MonthFileParsedPlain", "BM_MonthFileParsedByRapidJson", "(the program's JSON value over RapidJSON's)"},
       {"BM_LedgerRangeSized/1000", "BM_MonthParsedByRapidJsonSized/1000",
        "(the month's answer at 1k rows; goal: at most 2.00x)", 2.0},
       {"BM_LedgerRangeSized/10000", "BM_MonthParsedByRapidJsonSized/10000",
        "(the month's answer at 10k rows; goal: at most 2.00x)", 2.0},
       {"BM_LedgerRangeSized/100000", "BM_MonthParsedByRapidJsonSized/100000",
        "(the month's answer at 100k rows; goal: at most 2.00x and no more than at 10k)", 2.0,
        "BM_LedgerRangeSized/10000"}});
}
