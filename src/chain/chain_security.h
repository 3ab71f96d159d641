#pragma once
// What it would cost per hour to rent enough hash power for a majority
// attack on the chain, read from the coin list of the public chain-attack-
// cost service and cached for the process (one fetch per 7 minutes at most,
// none for a minute after a failed one).
#include <cstdint>
#include <optional>

#include <string>
#include <variant>

#include "base/json_fwd.h"
#include "base/record.h"

namespace qs::chain {

struct AttackCost {
  std::optional<double> market_cap;
  std::optional<double> network_vs_rentable;
  double attack_cost = 0;  // US dollars per hour
  double hash_rate = 0;    // hashes per second
  std::int64_t as_of = 0;  // the list's `last_updated`, Unix seconds
  std::uint32_t rank = 0;
  std::uint32_t coin_count = 0;
};

inline constexpr std::int64_t kAttackCostFreshSeconds = 420;
inline constexpr std::int64_t kAttackCostRetrySeconds = 60;
inline constexpr std::size_t kAttackCostMaxBody = 1'000'000;

// The chain's ("RVN") figures of the service's list, or nothing when a
// required part is missing or unusable.
std::optional<AttackCost> parse_attack_costs(const Json& list);

// The figures as shown: `status` "ok", "stale" or "very_stale" by their age.
struct AttackCostView {
  std::string status;
  std::optional<double> attack_cost_usd_hour;
  std::optional<double> hashrate_hs;
  std::optional<double> market_cap_usd;
  std::optional<double> nicehash_ratio;
  std::uint32_t rank = 0;
  std::uint32_t coin_count = 0;
  std::int64_t as_of = 0;
  std::int64_t fetched_at = 0;
  bool refresh_failed = false;
  std::string source = "crypto51";
};
const RecordForm<AttackCostView>& record_form(Tag<AttackCostView>);

struct NoAttackData {
  std::string status = "no_data";
};
const RecordForm<NoAttackData>& record_form(Tag<NoAttackData>);

using SecuritySummary = std::variant<AttackCostView, NoAttackData>;

AttackCostView attack_cost_object(const AttackCost& cost, std::int64_t now, std::int64_t fetched_at,
                                  bool refresh_failed);

// The summary from the cache or a fresh fetch, or no data. Never fails.
SecuritySummary security_summary();

// Test hook: forgets the cached figures and the last failure.
void reset_attack_cost_cache_for_tests();

}  // namespace qs::chain
