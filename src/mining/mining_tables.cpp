#include "mining/mining_tables.h"

#include <algorithm>
#include <mutex>

#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/text.h"

namespace qs::mining {

namespace {

std::mutex g_sites_mu;
// Never destroyed: a mining command on a runtime thread may still read it as the process ends.
MiningSites& mining_sites_slot() {
  static NeverDestroyed<MiningSites> value;
  return *value;
}

constexpr std::string_view kLoud = "시끄럽습니다 — 카운터 옆에 두면 손님이 압니다";
constexpr std::string_view kHeard = "들립니다";
constexpr std::string_view kQuietish = "조용한 편입니다";
constexpr std::string_view kSilent = "거의 안 들립니다";

}  // namespace

MiningSites mining_sites() {
  std::lock_guard lock(g_sites_mu);
  return mining_sites_slot();
}

uint32_t effective_power(uint32_t power) { return std::clamp<uint32_t>(power, 40, 100); }

BOOST_DESCRIBE_STRUCT(GpuPreset, (), (name, mh, watts))
const RecordForm<GpuPreset>& record_form(Tag<GpuPreset>) {
  static const RecordForm<GpuPreset> form = described_form<GpuPreset>("GpuPreset");
  return form;
}

BOOST_DESCRIBE_STRUCT(PowerCurve, (), (power, hash_ratio, efficiency, noise))
const RecordForm<PowerCurve>& record_form(Tag<PowerCurve>) {
  static const RecordForm<PowerCurve> form = described_form<PowerCurve>("PowerCurve");
  return form;
}

BOOST_DESCRIBE_STRUCT(MacMiner, (), (name, what, url))
const RecordForm<MacMiner>& record_form(Tag<MacMiner>) {
  static const RecordForm<MacMiner> form = described_form<MacMiner>("MacMiner");
  return form;
}

BOOST_DESCRIBE_STRUCT(KnownPool, (), (name, url))
const RecordForm<KnownPool>& record_form(Tag<KnownPool>) {
  static const RecordForm<KnownPool> form = described_form<KnownPool>("KnownPool");
  return form;
}

BOOST_DESCRIBE_STRUCT(MinerCommandLines, (), (trex, nbminer, gminer, note, power))
const RecordForm<MinerCommandLines>& record_form(Tag<MinerCommandLines>) {
  using M = MinerCommandLines;
  static const RecordForm<M> form = described_form<M>("MinerCommandLines");
  return form;
}

std::vector<GpuPreset> gpu_presets() {
  return {{"RTX 3060", 22.0, 115.0},    {"RTX 3060 Ti", 27.0, 130.0}, {"RTX 3070", 30.0, 135.0},
          {"RTX 3080", 45.0, 230.0},    {"RTX 3090", 55.0, 280.0},    {"RTX 4070", 38.0, 145.0},
          {"RTX 4080", 58.0, 230.0},    {"RTX 4090", 68.0, 300.0},    {"RX 6700 XT", 25.0, 145.0},
          {"RX 6800 XT", 35.0, 200.0},  {"맥 M1 Max (Metal)", 1.5, 25.0}, {"직접 입력", 0.0, 0.0}};
}

PowerCurve power_curve(uint32_t power) {
  const uint32_t p = effective_power(power);
  double ratio = 1.0;
  std::string_view noise = kLoud;
  if (power < 100) {
    if (p >= 90) {
      ratio = 0.98;
    } else if (p >= 80) {
      ratio = 0.95;
      noise = kHeard;
    } else if (p >= 70) {
      ratio = 0.9;
      noise = power >= 75 ? kHeard : kQuietish;
    } else if (p >= 60) {
      ratio = 0.82;
      noise = kQuietish;
    } else if (p >= 50) {
      ratio = 0.7;
      noise = kSilent;
    } else {
      ratio = 0.55;
      noise = kSilent;
    }
  }
  return {static_cast<double>(p), ratio, ratio / (static_cast<double>(p) / 100.0), std::string(noise)};
}

std::vector<MacMiner> mac_miners() {
  const MiningSites s = mining_sites();
  return {{"Thinminerpro", "Swift + Metal. 애플 실리콘 전용으로 새로 썼습니다.", s.page_thinminerpro},
          {"MacMiner", "v0.4.0부터 KAWPOW. M1 Max에서 25W 정도 씁니다.", s.page_macminer},
          {"kawpowminer", "공식 구현. macOS 실행 파일이 있습니다.", s.page_kawpowminer}};
}

std::vector<KnownPool> known_pools() {
  const MiningSites s = mining_sites();
  return {{"2Miners", s.pool_2miners},
          {"WoolyPooly", s.pool_woolypooly},
          {"HeroMiners", s.pool_herominers},
          {"Nanopool", s.pool_nanopool}};
}

std::string miner_worker_name(const std::string& worker) {
  std::string w(trim_unicode_ws(worker));
  if (w.empty()) w = "shop";
  std::replace(w.begin(), w.end(), ' ', '_');
  return w;
}

MinerCommandLines miner_command_lines(const std::string& pool, const std::string& address, const std::string& worker,
                                      uint32_t power) {
  const std::string w = miner_worker_name(worker);
  const uint32_t p = effective_power(power);
  const std::string pl = power < 100 ? " --pl " + std::to_string(p) : "";
  const std::string limit = power < 100 ? " --power-limit " + std::to_string(p) : "";
  const std::string login = address + "." + w;
  return {"t-rex -a kawpow -o stratum+tcp://" + pool + " -u " + login + " -p x" + pl,
          "nbminer -a kawpow -o stratum+tcp://" + pool + " -u " + login + limit,
          "miner --algo kawpow --server " + pool + " --user " + login + pl,
          "풀 주소와 포트는 쓰시는 풀의 안내를 따르세요. 주소 부분만 여기서 가져가시면 됩니다.", p};
}

}  // namespace qs::mining
