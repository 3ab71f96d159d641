#pragma once
// The owner's upkeep of the creation history (rewriting an entry's details,
// forgetting an entry with its printouts and photos, a fresh start after
// damage that keeps every fingerprint) and the daily clean-up that removes
// finished entries' personal details after the member-data retention and
// sweeps what interrupted work left behind.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::creation {

inline constexpr std::int64_t kRetentionMonthSeconds = 2'678'400;
inline constexpr std::int64_t kDefaultRetentionSeconds = 32'140'800;
inline constexpr std::int64_t kYoungLeftoverSeconds = 600;
inline constexpr std::int64_t kPrintoutLifeSeconds = 604'800;
inline constexpr std::int64_t kCleanupIntervalSeconds = 86'400;

struct RestartReport {
  std::string kept;
  std::uint64_t fingerprints = 0;
};
const RecordForm<RestartReport>& record_form(Tag<RestartReport>);

Result<Json> update_history_details(std::string_view id, const Json& details);
Status forget_history_entry(std::string_view id);
Result<RestartReport> restart_create_history();
// Fingerprint texts wherever they stand in the bytes, once each, in order.
std::vector<std::string> salvage_fingerprints(std::string_view bytes);

// One run of the daily clean-up; failures are skipped.
void clean_create_history(std::int64_t now);
// Runs the clean-up at once and then a day after each run ends.
void start_history_cleanup_task();
// The exit step: no run starts after it.
void stop_history_cleanup_task();

}  // namespace qs::creation
