#pragma once
// The mining page's figures from the node and the RVN price: the mining
// income of the last days, a fresh mining address, what a card would earn,
// and the node's own mining figures.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::mining {

inline constexpr std::string_view kMiningLabel = "mining";

struct IncomeEntry {
  int64_t time = 0;
  Amount amount;
  Json confirmations;
  Json address;
};
const RecordForm<IncomeEntry>& record_form(Tag<IncomeEntry>);
struct MiningIncome {
  int64_t days = 0;
  Amount total_rvn;
  std::optional<double> total_krw;
  uint32_t count = 0;
  std::optional<int64_t> last;
  std::vector<IncomeEntry> recent;
};
const RecordForm<MiningIncome>& record_form(Tag<MiningIncome>);
// The wallet's mining income over the last `days`, its entries read page by
// page back to the period's start.
Result<MiningIncome> mining_income(int64_t days);
// The node's listing tallied against `now` (no node asked).
MiningIncome tally_mining_income(const Json& entries, int64_t days, int64_t now);
Result<std::string> mining_address();

struct MiningContribution {
  std::string already;
  std::string hash_note;
  std::string solo_vs_pool;
  std::optional<double> solo_days_per_block;
  std::optional<double> solo_block_krw;
};
const RecordForm<MiningContribution>& record_form(Tag<MiningContribution>);
struct MiningReality {
  int64_t height = 0;
  int64_t halvings = 0;
  std::optional<double> block_reward, network_hps, share, share_ppm, rvn_per_day, income_krw, power_krw, net_krw;
  bool profitable = false;
  MiningContribution contribution;
};
const RecordForm<MiningReality>& record_form(Tag<MiningReality>);
Result<MiningReality> mining_reality(double hashrate_mh, double watts, double krw_per_kwh);
// The estimate from figures already had (no node or price asked).
MiningReality estimate_mining(double hashrate_mh, double watts, double krw_per_kwh, double network_hps,
                              int64_t height, double price);

struct MiningStatus {
  Json blocks;
  Json difficulty;
  Json network_hps;
  Json errors;
};
const RecordForm<MiningStatus>& record_form(Tag<MiningStatus>);
Result<MiningStatus> mining_status();

}  // namespace qs::mining
