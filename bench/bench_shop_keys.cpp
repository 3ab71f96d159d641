// The shop card: built from a shop.json whose public members come to 1 KiB
// and signed with the stored signboard key, on one core, beside its floor
// run in the same process: the key's derivation and a BIP-340 signature
// alone, by libsecp256k1, which are two scalar multiplications of the
// card's cost (goal: a card at most 2x the floor; a fixed count a second
// says more of the machine's load than of the card). A data home of its
// own. Not part of `make test`.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.h"
#include "crypto/ec.h"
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

// Per second of this thread's processor time, by benchmark.
double g_cards_per_s = 0;
double g_signs_per_s = 0;

double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_ShopCardBuiltAndSigned(benchmark::State& state) {
  CardHome home;
  const double started = cpu_seconds();
  std::int64_t at = 1'700'000'000;
  for (auto _ : state) {
    auto card = qs::shop_keys::build_shop_card("QS.S.CAFE", "https://a-b.trycloudflare.com", at++);
    if (!card) state.SkipWithError(card.message().c_str());
    benchmark::DoNotOptimize(card);
  }
  state.counters["cards/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel("1 KiB of public members");
  g_cards_per_s = static_cast<double>(state.iterations()) / std::max(cpu_seconds() - started, 1e-9);
}
BENCHMARK(BM_ShopCardBuiltAndSigned);

// The floor: the key's x-only public key and one signature, as a card needs.
void BM_BareKeyAndSignature(benchmark::State& state) {
  std::array<uint8_t, 32> key;
  key.fill(0x77);
  std::array<uint8_t, 32> message{};
  const std::array<uint8_t, 32> aux{};
  const double started = cpu_seconds();
  for (auto _ : state) {
    message[0]++;
    benchmark::DoNotOptimize(qs::schnorr_sign(key, message, aux));
  }
  g_signs_per_s = static_cast<double>(state.iterations()) / std::max(cpu_seconds() - started, 1e-9);
}
BENCHMARK(BM_BareKeyAndSignature);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_cards_per_s > 0) {
    std::printf("shop cards built and signed on one core: %.0f a second of CPU\n", g_cards_per_s);
    if (g_signs_per_s > 0) {
      const double ratio = g_signs_per_s / g_cards_per_s;
      std::printf(
          "a card / the bare key derivation and signature (%.0f a second): %.2fx (contender: libsecp256k1 alone in "
          "this run; goal: at most 2.00x) %s\n",
          g_signs_per_s, ratio, ratio <= 2.0 ? "met" : "MISSED");
    }
  }
  return 0;
}
