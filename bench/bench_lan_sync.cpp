// The LAN log at its working size: opening one of 100,000 entries (2,000
// chunks of 50) and 200,000 live nonces, then a 50-entry pull page and the
// check of a signed push request with an 80 KB sealed chunk (aims: open under 2 s, page under 1 ms,
// memory under 4 x the file). Not part of `make test`.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "crypto/ec.h"
#include "crypto/hash.h"
#include "lan_sync/lan_log.h"
#include "lan_sync/lan_pull.h"
#include "lan_sync/lan_records.h"
#include "lan_sync/lan_requests.h"

namespace {

namespace ls = qs::lan_sync;

// Stands in for the clock throughout, in milliseconds, so nonce expiry and certificate times come
// out the same on every run.
constexpr int64_t kNow = 1'760'000'000'000;

// Owns a temporary folder with a log written straight as text lines, so the setup needs no LanLog.
// The folder goes when the object does, so it must outlive the log opened from it.
struct BigLog {
  std::filesystem::path dir;
  size_t bytes = 0;
  BigLog() {
    char tmpl[] = "/tmp/qs-bench-lan-XXXXXX";
    // mkdtemp fills in the X characters in place, which is why the template is a writable array
    // and not a literal pointer.
    dir = ::mkdtemp(tmpl);
    std::ofstream out(dir / ls::kLanLogFile, std::ios::binary);
    char buf[80];
    for (int c = 0; c < 2000; ++c) {
      std::snprintf(buf, sizeof buf, "%064x", c);
      std::string line = R"({"t":"c","chunkId":")" + std::string(buf) + R"(","deviceId":"d","entries":[)";
      for (int e = 0; e < 50; ++e) {
        // Ids run on across chunks and never repeat: chunk 1, entry 0 gets 50 (hex 32), and chunk
        // 1999, entry 49 gets 99,999.
        std::snprintf(buf, sizeof buf, "%016x", c * 50 + e);
        line += (e ? "," : "") + std::string(R"({"id":")") + buf +
                R"(","origin":"aaaaaaaaaaaaaaaa","seq":1,"ts":1,"kind":"draft","data":{"text":"아메리카노 두 잔"}})";
      }
      line += "]}\n";
      out << line;
    }
    // Each nonce expires 3,600,000 ms after kNow, so all are still live when the log is opened at
    // kNow. They are spread over 50 device names, d0 to d49.
    for (int n = 0; n < 200000; ++n) {
      std::snprintf(buf, sizeof buf, "%032x", n);
      out << R"({"t":"n","n":")" << buf << R"(","at":)" << kNow << R"(,"x":)" << kNow + 3'600'000 << R"(,"d":"d)"
          << n % 50 << "\"}\n";
    }
    // Closing flushes the stream; without it file_size could miss buffered lines.
    out.close();
    bytes = std::filesystem::file_size(dir / ls::kLanLogFile);
  }
  ~BigLog() {
    std::error_code ignored;
    // Set QS_BENCH_KEEP to keep the folder. The error_code overload keeps a failed removal from
    // throwing out of the destructor.
    if (!::getenv("QS_BENCH_KEEP")) std::filesystem::remove_all(dir, ignored);
  }
};

// On Linux ru_maxrss is in KiB and is the process's high-water mark: it never falls when memory is
// freed.
long peak_kib() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  return r.ru_maxrss;
}

void BM_LanLogOpen(benchmark::State& state) {
  BigLog log;
  // Taken after the log file is written, so the setup's own peak is not counted as growth.
  const long before = peak_kib();
  for (auto _ : state) {
    auto opened = ls::LanLog::open(log.dir, kNow);
    if (const auto* error = std::get_if<ls::LanLogError>(&opened))
      state.SkipWithError(std::string(ls::lan_log_error_name(*error)).c_str());
    benchmark::DoNotOptimize(opened);
  }
  state.counters["file_MiB"] = static_cast<double>(log.bytes) / (1 << 20);
  state.counters["peak_growth_MiB"] = static_cast<double>(peak_kib() - before) / 1024;
  state.counters["memory_x_file"] = static_cast<double>(peak_kib() - before) * 1024 / static_cast<double>(log.bytes);
  state.SetLabel("100,000 entries, 200,000 nonces; aims 2 s, memory 4x the file");
}
// A single iteration, so the peak reflects one open and not several.
BENCHMARK(BM_LanLogOpen)->Unit(benchmark::kMillisecond)->Iterations(1);

// The page a pull builds for a replicating device: 50 entries from a
// cursor, each rendered once.
void BM_LanPullPage(benchmark::State& state) {
  BigLog big;
  auto opened = ls::LanLog::open(big.dir, kNow);
  if (!std::holds_alternative<ls::LanLog>(opened)) {
    state.SkipWithError("open failed");
    return;
  }
  auto& log = std::get<ls::LanLog>(opened);
  ls::DeviceCertParts reader;
  reader.device_id = std::string(64, 'b');
  reader.scopes = {"read", "replicate"};
  int64_t cursor = 0;
  for (auto _ : state) {
    ls::PullPage page = ls::build_pull_page(log, reader, cursor);
    if (page.entries.size() != 50) state.SkipWithError("short page");
    benchmark::DoNotOptimize(page);
    // Wraps before the pages run short: with 100,000 entries the modulus is 99,950, so the last
    // cursor is 99,900 and the next is 0.
    cursor = (cursor + 50) % static_cast<int64_t>(log.entry_count() - 50);
  }
  state.SetLabel("50 of 100,000 entries; aim 1 ms");
}
BENCHMARK(BM_LanPullPage)->Unit(benchmark::kMicrosecond);

std::array<uint8_t, 32> secret_of(uint8_t fill) {
  std::array<uint8_t, 32> k;
  k.fill(fill);
  return k;
}

std::string pub_of(uint8_t fill) { return ls::hex_of(*qs::ec_pubkey(secret_of(fill))); }

ls::StoreSigner signer_of(uint8_t fill) {
  // fill is captured by value, so the signer stays valid after this function returns.
  return [fill](std::span<const uint8_t, 32> h) { return qs::ecdsa_sign(secret_of(fill), h); };
}

// std::get throws if signing gave an error, so a broken setup stops here. Fill 7 serves as the
// store's key and fill 9 as the device's.
qs::Json signed_by(std::string_view tag, const qs::Json& record, uint8_t fill) {
  return std::get<qs::Json>(ls::sign_store_record(tag, record, pub_of(fill), signer_of(fill)));
}

// The whole check of a signed push: shapes, certificate and list, the
// request's signature, time, replay and key version.
void BM_LanPushRequestCheck(benchmark::State& state) {
  const std::string store(64, 'a');
  const std::string device_pub = pub_of(9);
  // The device id is the SHA-256 of the decoded public key bytes, not of their hex text. kNow lies
  // between issuedAt and notAfter.
  const qs::Json cert = signed_by(
      ls::kCertTag,
      qs::Json{{"v", 1}, {"storeId", store}, {"deviceId", ls::hex_of(qs::sha256(*qs::hex_decode(device_pub)))},
               {"devicePubKey", device_pub}, {"role", "staff-pc"},
               {"scopes", qs::Json::array({"read", "replicate", "draft"})}, {"issuedAt", kNow},
               {"notAfter", kNow + 1'000'000}, {"serial", 1}},
      7);
  const qs::Json list = signed_by(ls::kRevokeTag,
                                  qs::Json{{"v", 1}, {"storeId", store}, {"seq", 1}, {"revoked", qs::Json::array()},
                                           {"issuedAt", kNow}, {"prunedBefore", 0}},
                                  7);
  ls::KeyList keys;
  keys.data_key.key = qs::Secret<32>(secret_of(0x42));
  keys.data_key.version = 1;
  keys.revocation_seq = 1;
  keys.revocations = std::make_shared<const qs::Json>(list);
  const ls::LanKeyState key_state =
      ls::build_lan_key_state(pub_of(7), store, std::move(keys), std::make_shared<const qs::Json>(list));
  qs::Json request{{"v", 2}, {"cert", cert}, {"keyVersion", 1}, {"ts", kNow}, {"nonce", std::string(32, '5')},
                   {"chunkId", std::string(64, '6')}, {"count", 50},
                   {"sealed", qs::Json{{"v", 1}, {"keyVersion", 1}, {"nonce", std::string(48, '0')},
                                       {"ct", std::string(80000, 'A')}}}};
  const auto parts = *ls::parse_device_cert(cert, true);
  // These values must repeat the request's own, since the signature is made over the form built
  // from them. The last one points into request, so it is used before sig is added below.
  const ls::RequestFields fields{1, std::string(32, '5'), kNow, std::string(64, '6'), 50, 0, &request["sealed"]};
  const qs::Json to_sign = *ls::lan_request_canonical(ls::LanRoute::push, parts, fields);
  request["sig"] = signed_by(ls::kRequestTag, to_sign, 9)["sig"];
  // Shared once, so no pass copies the 80 KB chunk within the timing.
  const auto shared = std::make_shared<const qs::Json>(request);
  for (auto _ : state) {
    auto checked = ls::check_lan_request(key_state, shared, ls::LanRoute::push, kNow, {});
    if (!std::holds_alternative<ls::CheckedLanRequest>(checked)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(checked);
  }
  state.SetLabel("80 KB sealed chunk");
}
BENCHMARK(BM_LanPushRequestCheck)->Unit(benchmark::kMicrosecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
