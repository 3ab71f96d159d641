#pragma once
// Reindex runs of the node (the owner's consent marker, the run itself and
// its progress) and the search for a closed stretch of the shop's week to
// place one in.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::node {

inline constexpr std::string_view kReindexBusyText = "이미 다시 훑고 있습니다.";
inline constexpr std::string_view kOldNodeStillOnText = "이전 노드가 아직 꺼지지 않았습니다. 잠시 뒤 다시 해 주세요.";

bool reindex_arm(bool on);
// {armed, running, want, done}
Json reindex_state();
// {started: true}, or the reason the run did not start.
Result<Json> reindex_start();
// {running, progress, blocks, answers, asset}
Json reindex_progress();

// "H:MM" as minutes of the day (24:00 gives 1440); nothing when invalid.
std::optional<std::int64_t> parse_clock_minutes(std::string_view text);
// The next closed stretch of at least 6 hours in the weekly opening hours.
Json reindex_window_for(const Json& hours, std::int64_t now_unix, std::int64_t tz_offset_min, bool addressindex_on);
Json reindex_window(std::int64_t now_unix, std::int64_t tz_offset_min);

}  // namespace qs::node
