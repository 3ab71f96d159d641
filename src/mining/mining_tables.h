#pragma once
// What the mining screen offers before any miner runs: graphics-card
// presets, the power-level curve, miners for Apple computers, known pools
// and ready-to-paste command lines for miners run by hand.
#include <cstdint>
#include <string>
#include <vector>

#include "base/record.h"

namespace qs::mining {

// Outside addresses: settings, empty where none could be confirmed.
struct MiningSites {
  std::string pool_2miners = "rvn.2miners.com:6060";
  std::string pool_woolypooly = "pool.woolypooly.com:55555";
  std::string pool_herominers;
  std::string pool_nanopool = "rvn-asia1.nanopool.org:12433";
  std::string page_thinminerpro;
  std::string page_macminer;
  std::string page_kawpowminer = "https://github.com/RavenCommunity/kawpowminer";
};
MiningSites mining_sites();

// The power limit in use: the chosen value held to 40..100.
uint32_t effective_power(uint32_t power);

struct GpuPreset {
  std::string name;
  double mh = 0;
  double watts = 0;
};
const RecordForm<GpuPreset>& record_form(Tag<GpuPreset>);
std::vector<GpuPreset> gpu_presets();

struct PowerCurve {
  double power = 0;
  double hash_ratio = 0;
  double efficiency = 0;
  std::string noise;
};
const RecordForm<PowerCurve>& record_form(Tag<PowerCurve>);
PowerCurve power_curve(uint32_t power);

struct MacMiner {
  std::string name;
  std::string what;
  std::string url;
};
const RecordForm<MacMiner>& record_form(Tag<MacMiner>);
std::vector<MacMiner> mac_miners();

struct KnownPool {
  std::string name;
  std::string url;
};
const RecordForm<KnownPool>& record_form(Tag<KnownPool>);
std::vector<KnownPool> known_pools();

struct MinerCommandLines {
  std::string trex;
  std::string nbminer;
  std::string gminer;
  std::string note;
  uint32_t power = 0;
};
const RecordForm<MinerCommandLines>& record_form(Tag<MinerCommandLines>);
// Pool and address are copied as given; the worker is trimmed, "shop" when
// blank, spaces as "_".
MinerCommandLines miner_command_lines(const std::string& pool, const std::string& address, const std::string& worker,
                                      uint32_t power);
std::string miner_worker_name(const std::string& worker);

}  // namespace qs::mining
