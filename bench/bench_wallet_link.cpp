// The wallet link's inbox at its limit: 800 sealed phone messages opened
// (wrap and seal signatures checked, two NIP-44 layers) and processed into
// the state file, with the peak resident size. Not part of `make test`.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "wallet_link/link_inbox.h"
#include "wallet_link/link_messages.h"
#include "wallet_link/link_seal.h"
#include "wallet_link/wallet_link_records.h"

namespace {

using namespace qs;
using namespace qs::wallet_link;

SecretKey key_of(uint8_t fill) {
  std::array<uint8_t, 32> b{};
  b.fill(fill);
  return *SecretKey::from(ByteView(b.data(), 32));
}

long peak_kib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_OpenAndProcess800Wraps(benchmark::State& state) {
  // Revokes of unknown links, sealed with the desk's own key (which the
  // opening admits): each is opened, verified and kept as an orphan.
  const SecretKey desk = key_of(0x21);
  const std::string pub = *link_public_key_hex(desk);
  std::vector<Json> wraps;
  for (int i = 0; i < 800; ++i) {
    std::string link = std::to_string(i);
    link = std::string(64 - link.size(), '0') + link;
    const Json body{{"v", 1}, {"linkId", link}, {"at", 1'700'000'000'000LL + i}};
    wraps.push_back(*seal_link_message(desk, pub, "revoke", *sign_link_message("revoke", body, desk)));
  }
  char folder[] = "/tmp/qs-bench-link-XXXXXX";
  const std::filesystem::path home = ::mkdtemp(folder);
  for (auto _ : state) {
    std::filesystem::remove_all(home / "wallet-link");
    auto out = process_link_inbox(home, desk, wraps, 1'700'000'000'000LL, nullptr);
    benchmark::DoNotOptimize(out);
  }
  std::filesystem::remove_all(home);
  state.counters["peak_kib"] = static_cast<double>(peak_kib());
  state.SetLabel("800 wraps");
}
BENCHMARK(BM_OpenAndProcess800Wraps)->Unit(benchmark::kMillisecond);

void BM_OpenAndProcess800Requests(benchmark::State& state) {
  // Spend requests of one linked phone within its limit: each is opened,
  // judged and kept as pending with its signed "seen"; the state is saved
  // once the whole inbox is through.
  const SecretKey desk = key_of(0x21);
  const SecretKey phone = key_of(0x51);
  const std::string desk_pub = *link_public_key_hex(desk);
  const std::string phone_pub = *link_public_key_hex(phone);
  const std::string link_id(64, 'a');
  const int64_t now = 1'700'000'000'000LL;
  std::vector<Json> wraps;
  for (int i = 0; i < 800; ++i) {
    std::string id = std::to_string(i);
    id = std::string(64 - id.size(), '0') + id;
    const Json body{{"v", 1},   {"chain", "rvn-main"}, {"account", 0},   {"linkId", link_id},      {"id", id},
                    {"to", "RM3vsiD9NLJiDcVw3j1JJ8BkCgg1mBDAR4"}, {"sats", "1000"}, {"created", now - 1000},
                    {"expires", now + 500'000}};
    wraps.push_back(*seal_link_message(phone, desk_pub, "request", *sign_link_message("request", body, phone)));
  }
  char folder[] = "/tmp/qs-bench-link-XXXXXX";
  const std::filesystem::path home = ::mkdtemp(folder);
  WalletLinkState linked;
  Link link;
  link.link_id = link_id;
  link.phone_key = phone_pub;
  link.phone_addresses = {"RFbpTvYwenwnxGgXFeyQ6QcSKDM4LCf9eD"};
  link.name = "내 폰";
  link.daily_sats = 100'000'000'000ULL;
  linked.links.push_back(link);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(home / "wallet-link");
    (void)save_wallet_link_state(home, linked);
    state.ResumeTiming();
    auto out = process_link_inbox(home, desk, wraps, now, nullptr);
    benchmark::DoNotOptimize(out);
  }
  std::filesystem::remove_all(home);
  state.counters["peak_kib"] = static_cast<double>(peak_kib());
  state.SetLabel("800 requests, saved once");
}
BENCHMARK(BM_OpenAndProcess800Requests)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
