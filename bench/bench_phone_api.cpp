// The phone wallet's reads at their limits: the output walk of a
// 1,000,000-byte transaction with 10,000 outputs, the reader of a
// 200,100-byte transaction code, and a coins lookup of 200 outputs on
// canned node answers. Each reports the most heap one call held at once
// beyond what the fixture holds, and the process's peak resident memory.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "chain/tx_walk.h"
#include "phone_api/chain_reads.h"
#include "phone_api/phone_code.h"

// Heap in use and its high mark, counted by usable block size. The
// benchmarks run on one thread. The replacements pair malloc with free;
// GCC cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
std::size_t g_heap_live = 0;
std::size_t g_heap_peak = 0;

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  g_heap_live += ::malloc_usable_size(p);
  if (g_heap_live > g_heap_peak) g_heap_peak = g_heap_live;
  return p;
}
void operator delete(void* p) noexcept {
  if (p) g_heap_live -= ::malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// Call before the timed loop with what it returns.
std::size_t start_heap_peak() {
  g_heap_peak = g_heap_live;
  return g_heap_live;
}

void report_peak(benchmark::State& state, std::size_t heap_before) {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  state.counters["heap_peak_KiB"] = static_cast<double>(g_heap_peak - heap_before) / 1024.0;
  state.counters["max_rss_KiB"] = static_cast<double>(u.ru_maxrss);
}

std::string le_hex(uint64_t v, int bytes) {
  std::string raw;
  for (int i = 0; i < bytes; ++i) raw += static_cast<char>((v >> (8 * i)) & 0xFF);
  return qs::hex_encode(raw);
}

// A version 2 transaction of one input with an `input_script`-byte script
// (at least 253) and `outputs` (at least 253) outputs of 90-byte scripts.
std::string big_tx_hex(uint64_t input_script, uint64_t outputs) {
  std::string hex = "02000000" "01" + std::string(64, '1') + "00000000" + "fd" + le_hex(input_script, 2) +
                    std::string(2 * input_script, 'a') + "ffffffff" + "fd" + le_hex(outputs, 2);
  const std::string output = le_hex(1000, 8) + "5a" + std::string(180, 'c');
  hex.reserve(hex.size() + outputs * output.size() + 8);
  for (uint64_t i = 0; i < outputs; ++i) hex += output;
  return hex + "00000000";
}

void BM_TransactionWalkOfAMegabyte(benchmark::State& state) {
  // 4 + 1 + (32 + 4 + 3 + 9,945 + 4) + 3 + 10,000 * 99 + 4 bytes.
  const std::string hex = big_tx_hex(9'945, 10'000);
  if (hex.size() != 2'000'000) return state.SkipWithError("fixture is not 1,000,000 bytes");
  const std::size_t before = start_heap_peak();
  for (auto _ : state) {
    auto outputs = qs::chain::parse_transaction_outputs(hex);
    if (!outputs || outputs->size() != 10'000) return state.SkipWithError("walk refused the transaction");
    benchmark::DoNotOptimize(outputs);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1'000'000);
  report_peak(state, before);
  state.SetLabel("1,000,000 bytes, 10,000 outputs");
}
BENCHMARK(BM_TransactionWalkOfAMegabyte)->Unit(benchmark::kMillisecond);

void BM_PhoneCodeAtItsLimit(benchmark::State& state) {
  // 4 + 1 + (32 + 4 + 3 + 945 + 4) + 3 + 1,000 * 99 + 4 = 100,000 bytes,
  // framed and padded with the blanks the reader trims.
  std::string code = "quillstone://transaction?v=1&hex=" + big_tx_hex(945, 1'000);
  code += std::string(qs::phone_api::kMaxPhoneCodeBytes - code.size(), ' ');
  if (code.size() != 200'100) return state.SkipWithError("fixture is not 200,100 bytes");
  const std::size_t before = start_heap_peak();
  for (auto _ : state) {
    auto parsed = qs::phone_api::parse_phone_tx_code(code);
    if (!parsed || parsed->outputs.size() != 1'000) return state.SkipWithError("reader refused the code");
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 200'100);
  report_peak(state, before);
  state.SetLabel("200,100-byte code");
}
BENCHMARK(BM_PhoneCodeAtItsLimit)->Unit(benchmark::kMillisecond);

void BM_CoinsLookupOfTwoHundredOutputs(benchmark::State& state) {
  const std::string key_hash = "00112233445566778899aabbccddeeff00112233";
  const std::string script = "76a914" + key_hash + "88ac";
  const std::string address =
      qs::chain::p2pkh_address(std::span<const uint8_t, 20>(qs::hex_decode(key_hash)->data(), 20));
  std::map<std::string, std::string> raw;
  qs::Json utxos = qs::Json::array();
  for (uint64_t i = 0; i < 200; ++i) {
    const std::string hex = "02000000" "01" + std::string(64, '1') + le_hex(i, 4) + "00" "ffffffff" "01" +
                            le_hex(100'000 + i, 8) + "19" + script + "00000000";
    const std::string txid = *qs::chain::txid_from_hex(hex);
    raw[txid] = hex;
    utxos.push_back({{"address", address}, {"txid", txid}, {"outputIndex", 0}, {"satoshis", 100'000 + i},
                     {"height", 10}});
  }
  const qs::Json info = {{"chain", "main"},         {"blocks", 10},           {"headers", 10},
                         {"initialblockdownload", false}, {"verificationprogress", 1.0},
                         {"bestblockhash", std::string(64, 'b')}};
  const qs::Json balances = qs::Json::array({{{"assetName", "RVN"}, {"balance", 2.0}}});
  const qs::Json out = {{"confirmations", 5}, {"scriptPubKey", {{"hex", script}}}};
  const qs::phone_api::CompanionCall node = [&](std::string_view method,
                                                const qs::Json& params) -> qs::Result<qs::Json> {
    if (method == "getblockchaininfo") return info;
    if (method == "getaddressbalance") return balances;
    if (method == "getaddressutxos") return utxos;
    if (method == "gettxout") return out;
    if (method == "getrawtransaction") return qs::Json(raw.at(params[0].get<std::string>()));
    return qs::fail("unexpected call");
  };
  const std::size_t before = start_heap_peak();
  for (auto _ : state) {
    auto coins = qs::phone_api::address_coins(node, address);
    if (!coins || coins.value()["coins"].size() != 200) return state.SkipWithError("lookup failed");
    benchmark::DoNotOptimize(coins);
  }
  report_peak(state, before);
  state.SetLabel("200 outputs, canned node answers");
}
BENCHMARK(BM_CoinsLookupOfTwoHundredOutputs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
