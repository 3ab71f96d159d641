#pragma once
// Reindex runs of the node (the owner's consent marker, the run itself and
// its progress) and the search for a closed stretch of the shop's week to
// place one in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::node {

inline constexpr std::string_view kReindexBusyText = "이미 다시 훑고 있습니다.";
inline constexpr std::string_view kOldNodeStillOnText = "이전 노드가 아직 꺼지지 않았습니다. 잠시 뒤 다시 해 주세요.";

// Whether the owner agreed to a run, one is under way, the address index is
// wanted and a run for it is done.
struct ReindexState {
  bool armed = false;
  bool running = false;
  bool want = false;
  bool done = false;
};
const RecordForm<ReindexState>& record_form(Tag<ReindexState>);

struct ReindexStarted {
  bool started = true;
};
const RecordForm<ReindexStarted>& record_form(Tag<ReindexStarted>);

// `blocks` is the node's own member as it gave it (null without one).
struct ReindexProgress {
  bool running = false;
  double progress = 0;
  Json blocks;
  bool answers = false;
  bool asset = false;
};
const RecordForm<ReindexProgress>& record_form(Tag<ReindexProgress>);

// The kind ("window", "no_hours", "bad_hours", "always_open"); a window
// also says when it starts, how long it is, whether it is tight and what
// a run needs.
struct ReindexWindow {
  std::string kind;
  std::optional<std::int64_t> starts_in_min;
  std::optional<std::int64_t> window_min;
  std::optional<bool> tight;
  std::optional<std::int64_t> need_min;
  bool addressindex_on = false;
};
const RecordForm<ReindexWindow>& record_form(Tag<ReindexWindow>);

bool reindex_arm(bool on);
ReindexState reindex_state();
// Started, or the reason the run did not start.
Result<ReindexStarted> reindex_start();
ReindexProgress reindex_progress();

// "H:MM" as minutes of the day (24:00 gives 1440); nothing when invalid.
std::optional<std::int64_t> parse_clock_minutes(std::string_view text);
// The next closed stretch of at least 6 hours in the weekly opening hours.
ReindexWindow reindex_window_for(const Json& hours, std::int64_t now_unix, std::int64_t tz_offset_min,
                                 bool addressindex_on);
ReindexWindow reindex_window(std::int64_t now_unix, std::int64_t tz_offset_min);

}  // namespace qs::node
