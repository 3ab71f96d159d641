// The shop card: built from a shop.json whose public members come to 1 KiB
// and signed with the stored signboard key, on one core (aim: at least
// 10,000 cards a second). A data home of its own. Not part of `make test`.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.h"
#include "shop_keys/shop_card.h"

namespace {

struct CardHome {
  std::filesystem::path dir;
  CardHome() {
    char tmpl[] = "/tmp/qs-bench-card-XXXXXX";
    dir = ::mkdtemp(tmpl);
    ::setenv("QUORN_DOROD_HOME", dir.c_str(), 1);
    std::ofstream(dir / "shopkey.json") << R"({"sk":")" + std::string(64, '7') + R"(","from":"random"})";
    // About 1 KiB of card content.
    std::ofstream(dir / "shop.json") << R"({"name":"골목 카페","description":")" + std::string(800, 'd') +
                                            R"(","location":"서울 마포구","phone":"010-0000-0000","lat":37.5665,"lon":126.978,)"
                                            R"("pickup":true,"delivery":false,"hours":{"mon":"09:00-18:00","tue":"09:00-18:00"}})";
  }
  ~CardHome() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

void BM_ShopCardBuiltAndSigned(benchmark::State& state) {
  CardHome home;
  std::int64_t at = 1'700'000'000;
  for (auto _ : state) {
    auto card = qs::shop_keys::build_shop_card("QS.S.CAFE", "https://a-b.trycloudflare.com", at++);
    if (!card) state.SkipWithError(card.message().c_str());
    benchmark::DoNotOptimize(card);
  }
  state.counters["cards/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel("1 KiB of public members; aim 10,000 cards/s");
}
BENCHMARK(BM_ShopCardBuiltAndSigned);

}  // namespace

BENCHMARK_MAIN();
