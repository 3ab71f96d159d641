// JSON reading and writing of four ~1 MB documents (numbers, strings, deep
// nesting, a shop-like mix), and the writing of ~900 small ones (orders of
// about 300 bytes) one by one, side by side in the same run with RapidJSON,
// the fast contender (its own DOM, parsed from the same text and written by
// its Writer), and nlohmann's parse and dump. The repetitions of all of
// them run interleaved in random order, so that a change of load on a
// shared machine falls on every contender alike. After the table it prints
// our median time over RapidJSON's own for each: the writer's beside its
// goal, compact and indented no slower than RapidJSON; the reader's with no
// goal of its own there, since the reader's goal is serde_json's time, and
// a bracket of RapidJSON ratios stands in for that badly. So the reader is
// then timed beside serde_json itself (bench/serde_reader, a program of its
// own built offline from Debian's crates, reading the same bytes and
// checking their UTF-8 as ours does), the two in turn round after round:
// goal, no slower than serde_json.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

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

// Arrays of integers and floats of every size.
qs::Json make_numbers(size_t target_bytes) {
  std::mt19937_64 rng(7);
  qs::Json rows = qs::Json::array();
  size_t approx = 0;
  while (approx < target_bytes) {
    qs::Json row = qs::Json::array();
    for (int i = 0; i < 16; ++i) {
      switch (rng() % 4) {
        case 0: row.push_back(rng() % 1000); break;
        case 1: row.push_back(static_cast<int64_t>(rng()) >> (rng() % 60)); break;
        case 2: row.push_back(static_cast<double>(rng() % 100000000) / 1e8); break;
        default: row.push_back(static_cast<double>(rng()) * 1e-3); break;
      }
    }
    approx += qs::json_write(row).size() + 1;
    rows.push_back(std::move(row));
  }
  return rows;
}

// A map's borders as GeoJSON: rings of [longitude, latitude] pairs written
// with 16 or 17 digits, as in the well-known canada.json (about 2.2 MB).
qs::Json make_canada(size_t target_bytes) {
  std::mt19937_64 rng(3);
  const auto uniform = [&rng] { return static_cast<double>(rng() >> 11) / 9007199254740992.0; };
  qs::Json polygon = qs::Json::array();
  size_t approx = 0;
  while (approx < target_bytes) {
    qs::Json ring = qs::Json::array();
    const int points = 50 + static_cast<int>(rng() % 400);
    for (int i = 0; i < points; ++i) {
      qs::Json pair = qs::Json::array({-141.0 + 89.0 * uniform(), 41.5 + 42.0 * uniform()});
      approx += qs::json_write(pair).size() + 1;
      ring.push_back(std::move(pair));
    }
    polygon.push_back(std::move(ring));
  }
  return {{"type", "FeatureCollection"},
          {"features", qs::Json::array({{{"type", "Feature"},
                                         {"properties", {{"name", "Canada"}}},
                                         {"geometry", {{"type", "Polygon"}, {"coordinates", std::move(polygon)}}}}})}};
}

// Long and short texts: Korean, plain ASCII, and some that need escapes.
qs::Json make_strings(size_t target_bytes) {
  static const char* const kPieces[] = {"가게 이름과 메뉴 설명 ",
                                        "plain ascii words here ",
                                        "tab\there ",
                                        "\"quoted\" ",
                                        "줄바꿈\n",
                                        "https://example.invalid/a/b?c=d ",
                                        "😀 ",
                                        "\\back\\slash "};
  std::mt19937_64 rng(11);
  qs::Json texts = qs::Json::array();
  size_t approx = 0;
  while (approx < target_bytes) {
    std::string t;
    const int n = 1 + static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) t += kPieces[rng() % std::size(kPieces)];
    approx += t.size() + 3;
    texts.push_back(std::move(t));
  }
  return texts;
}

// Many nests of objects and arrays 60 levels deep.
qs::Json make_deep(size_t target_bytes) {
  qs::Json outer = qs::Json::array();
  size_t approx = 0;
  for (int k = 0; approx < target_bytes; ++k) {
    qs::Json v = k;
    for (int level = 0; level < 60; ++level)
      v = level % 2 ? qs::Json{{"k", std::move(v)}, {"n", level}} : qs::Json::array({std::move(v), level});
    approx += qs::json_write(v).size() + 1;
    outer.push_back(std::move(v));
  }
  return outer;
}

struct Document {
  qs::Json value;
  std::string text;
  rapidjson::Document rapid;
};

const Document& document(int which) {
  static const auto docs = [] {
    auto* out = new std::map<int, Document>;
    // The last: the orders of a quarter-megabyte shop document, each a text
    // of its own, as the program's answers and records are.
    const qs::Json made[] = {make_numbers(1 << 20),
                             make_strings(1 << 20),
                             make_deep(1 << 20),
                             make_document(1 << 20),
                             make_document(1 << 18)["orders"],
                             make_canada(2200 * 1000)};
    for (int i = 0; i < 6; ++i) {
      Document& d = (*out)[i];
      d.value = made[i];
      d.text = qs::json_write(d.value);
      d.rapid.Parse(d.text.c_str(), d.text.size());
      if (d.rapid.HasParseError()) std::abort();
    }
    return out;
  }();
  return docs->at(which);
}

enum Doc { kNumbers, kStrings, kDeep, kMixed, kSmall, kCanada };

void BM_Parse(benchmark::State& state, int which, int who) {
  const std::string& text = document(which).text;
  for (auto _ : state) {
    if (who == 0) {
      auto v = qs::json_parse(text);
      if (!v.ok()) std::abort();
      benchmark::DoNotOptimize(v);
    } else if (who == 1) {
      rapidjson::Document d;
      d.Parse(text.c_str(), text.size());
      benchmark::DoNotOptimize(d);
    } else {
      auto v = nlohmann::ordered_json::parse(text);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Write(benchmark::State& state, int which, int who, bool pretty) {
  const Document& d = document(which);
  size_t bytes = 0;
  for (auto _ : state) {
    if (who == 0) {
      std::string out = pretty ? qs::json_write_pretty(d.value) : qs::json_write(d.value);
      bytes = out.size();
      benchmark::DoNotOptimize(out);
    } else if (who == 1) {
      rapidjson::StringBuffer buffer;
      if (pretty) {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 2);
        d.rapid.Accept(writer);
      } else {
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        d.rapid.Accept(writer);
      }
      bytes = buffer.GetSize();
      benchmark::DoNotOptimize(buffer.GetString());
    } else {
      std::string out = pretty ? d.value.dump(2) : d.value.dump();
      bytes = out.size();
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Each element of the small document written as a text of its own.
void BM_WriteEach(benchmark::State& state, int who, bool pretty) {
  const Document& d = document(kSmall);
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    if (who == 0) {
      for (const qs::Json& item : d.value) {
        std::string out = pretty ? qs::json_write_pretty(item) : qs::json_write(item);
        bytes += out.size();
        benchmark::DoNotOptimize(out);
      }
    } else if (who == 1) {
      for (const auto& item : d.rapid.GetArray()) {
        rapidjson::StringBuffer buffer;
        if (pretty) {
          rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
          writer.SetIndent(' ', 2);
          item.Accept(writer);
        } else {
          rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
          item.Accept(writer);
        }
        bytes += buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
      }
    } else {
      for (const qs::Json& item : d.value) {
        std::string out = pretty ? item.dump(2) : item.dump();
        bytes += out.size();
        benchmark::DoNotOptimize(out);
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

const char* const kDocNames[] = {"numbers", "strings", "deep", "mixed", "small", "canada"};
const char* const kWho[] = {"qs", "rapidjson", "nlohmann"};

void register_all() {
  for (int who = 0; who < 3; ++who) {
    const std::string tail = std::string("/small/") + kWho[who];
    benchmark::RegisterBenchmark(("write" + tail).c_str(), BM_WriteEach, who, false)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(("write_indented" + tail).c_str(), BM_WriteEach, who, true)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
  for (int which : {kNumbers, kStrings, kDeep, kMixed, kCanada}) {
    for (int who = 0; who < 3; ++who) {
      const std::string tail = std::string("/") + kDocNames[which] + "/" + kWho[who];
      benchmark::RegisterBenchmark(("parse" + tail).c_str(), BM_Parse, which, who)
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(5)
          ->ReportAggregatesOnly(true);
      benchmark::RegisterBenchmark(("write" + tail).c_str(), BM_Write, which, who, false)
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(5)
          ->ReportAggregatesOnly(true);
      benchmark::RegisterBenchmark(("write_indented" + tail).c_str(), BM_Write, which, who, true)
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(5)
          ->ReportAggregatesOnly(true);
    }
  }
}

// The table as usual, then each of our medians over RapidJSON's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        median_[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    out << "ours / RapidJSON's own median wall time in this run:\n";
    for (const char* op : {"parse", "write", "write_indented"}) {
      const bool writing = op[0] == 'w';
      for (const char* doc : kDocNames) {
        const std::string base = std::string(op) + "/" + doc + "/";
        auto ours = median_.find(base + "qs");
        auto rapid = median_.find(base + "rapidjson");
        auto nl = median_.find(base + "nlohmann");
        if (ours == median_.end() || rapid == median_.end()) continue;
        const double ratio = ours->second / rapid->second;
        char line[240];
        const char* goal = !writing       ? "goal: against serde_json's own time, below"
                           : ratio <= 1.0 ? "goal <= 1.00x, met"
                                          : "goal <= 1.00x, MISSED";
        std::snprintf(line, sizeof line, "  %-15s %-8s %.2fx RapidJSON  (nlohmann %.2fx)  %s\n", op, doc, ratio,
                      nl == median_.end() ? 0.0 : nl->second / rapid->second, goal);
        out << line;
      }
    }
    out.flush();
  }

 private:
  std::map<std::string, double> median_;
};

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Our reader beside serde_json's on each document: 7 rounds, each of 10
// parses by ours and 10 by the serde_json program (which times its own),
// who goes first alternating; the medians of all the parses.
void readers_beside_serde_json() {
  const std::filesystem::path program = QS_SERDE_READER;
  if (!std::filesystem::exists(program)) {
    std::printf("serde_json reader not run (%s not built)\n", program.c_str());
    return;
  }
  std::printf("ours / serde_json, reading into a value, median wall time (serde_json run beside it):\n");
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qs-bench-json-serde";
  std::filesystem::create_directories(dir);
  for (int which : {kNumbers, kStrings, kDeep, kMixed, kCanada}) {
    const std::string& text = document(which).text;
    const std::filesystem::path file = dir / (std::string(kDocNames[which]) + ".json");
    std::ofstream(file, std::ios::binary) << text;
    std::vector<double> ours, theirs;
    bool failed = false;
    for (int round = 0; round < 14 && !failed; ++round) {
      if ((round + round / 2) % 2 == 0) {
        for (int i = 0; i < 10; ++i) {
          const auto started = std::chrono::steady_clock::now();
          {
            auto v = qs::json_parse(text);
            if (!v.ok()) std::abort();
            benchmark::DoNotOptimize(v);
          }
          ours.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count());
        }
      } else {
        const std::string command = "'" + program.string() + "' '" + file.string() + "' 10";
        FILE* out = ::popen(command.c_str(), "r");
        if (out == nullptr) {
          failed = true;
          break;
        }
        for (double ns = 0; std::fscanf(out, "%lf", &ns) == 1;) theirs.push_back(ns);
        failed = ::pclose(out) != 0;
      }
    }
    if (failed || theirs.empty()) {
      std::printf("  parse %-8s serde_json reader failed\n", kDocNames[which]);
      continue;
    }
    const double ratio = median_of(ours) / median_of(theirs);
    std::printf("  parse %-8s ours %.2f ms, serde_json %.2f ms: %.2fx serde_json  goal <= 1.00x, %s\n",
                kDocNames[which], median_of(ours) / 1e6, median_of(theirs) / 1e6, ratio,
                ratio <= 1.0 ? "met" : "MISSED");
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  // Interleaved unless the command line says otherwise (a later flag wins).
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc + 1);  // with argv's closing null
  args.insert(args.begin() + 1, interleave);
  int n = argc + 1;
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  readers_beside_serde_json();
  return 0;
}
