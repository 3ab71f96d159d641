// JSON reading and writing of a ~1 MB document, side by side with
// nlohmann's own parse and dump (used here only as the yardstick).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>

#include "base/json.h"

namespace {

// A shop-like document: orders with Korean names, notes that need escapes,
// addresses, integer and float amounts, nested items and settings.
qs::Json make_document(size_t target_bytes) {
  static const char* const kNames[] = {"아메리카노", "카페라테", "녹차 케이크", "Cold Brew", "딸기 스무디",
                                       "Espresso (double)", "바닐라 라테", "치즈케이크"};
  static const char* const kNotes[] = {
      "얼음 많이 \"꼭\" 부탁해요", "line one\nline two\ttabbed", "path C:\\shop\\menu", "plain note",
      "", "손님: \"창가 자리\"\r\n배달 아님", "emoji 😀 and slash a/b"};
  static const char* const kStates[] = {"hold", "paid", "cancelled", "served"};
  std::mt19937_64 rng(42);
  const auto pick = [&rng](const auto& list) { return list[rng() % std::size(list)]; };
  const auto address = [&rng] {
    static const char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    std::string a = "R";
    for (int i = 0; i < 33; ++i) a += kAlphabet[rng() % (sizeof kAlphabet - 1)];
    return a;
  };

  qs::Json orders = qs::Json::array();
  qs::Json doc = {{"version", 3u},
                  {"shop", {{"name", "작은 카페 Quillstone"}, {"currency", "KRW"}, {"tz_offset_min", 540}}},
                  {"orders", nullptr}};
  size_t approx = 0;
  for (uint64_t id = 1; approx < target_bytes; ++id) {
    qs::Json items = qs::Json::array();
    const int n_items = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < n_items; ++i) {
      items.push_back({{"name", pick(kNames)},
                       {"qty", 1u + rng() % 5},
                       {"price_krw", 1000u * (2 + rng() % 9)},
                       {"minutes", static_cast<int64_t>(rng() % 90) - 10}});
    }
    qs::Json order = {{"id", id},
                      {"addr", address()},
                      {"state", pick(kStates)},
                      {"made", 1700000000u + rng() % 10000000},
                      {"amount_rvn", static_cast<double>(rng() % 100000000) / 1e4},
                      {"rate", 1.0 / static_cast<double>(1 + rng() % 1000)},
                      {"delta", -static_cast<int64_t>(rng() % 100000)},
                      {"paid", rng() % 2 == 0},
                      {"note", pick(kNotes)},
                      {"items", std::move(items)},
                      {"ticket", rng() % 3 == 0 ? qs::Json(nullptr) : qs::Json(rng() % 1000)}};
    approx += qs::json_write(order).size() + 1;
    orders.push_back(std::move(order));
  }
  doc["orders"] = std::move(orders);
  return doc;
}

const qs::Json& document() {
  static const qs::Json doc = make_document(1 << 20);
  return doc;
}

const std::string& document_text() {
  static const std::string text = qs::json_write(document());
  return text;
}

template <class Parse>
void BM_Parse(benchmark::State& state, Parse parse) {
  const std::string& text = document_text();
  for (auto _ : state) {
    auto v = parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["doc_bytes"] = static_cast<double>(text.size());
}

template <class Write>
void BM_Write(benchmark::State& state, Write write) {
  const qs::Json& doc = document();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = write(doc);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

auto qs_parse(const std::string& text) {
  auto v = qs::json_parse(text);
  if (!v.ok()) std::abort();
  return v;
}
auto nlohmann_parse(const std::string& text) { return nlohmann::ordered_json::parse(text); }
std::string qs_write(const qs::Json& doc) { return qs::json_write(doc); }
std::string nlohmann_dump(const qs::Json& doc) { return doc.dump(); }
std::string qs_write_pretty(const qs::Json& doc) { return qs::json_write_pretty(doc); }
std::string nlohmann_dump_pretty(const qs::Json& doc) { return doc.dump(2); }

BENCHMARK_CAPTURE(BM_Parse, qs, qs_parse)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parse, nlohmann, nlohmann_parse)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, qs, qs_write)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, nlohmann, nlohmann_dump)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, qs_pretty, qs_write_pretty)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, nlohmann_pretty, nlohmann_dump_pretty)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
