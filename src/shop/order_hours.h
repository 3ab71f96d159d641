#pragma once
// Whether the shop takes orders at a moment, from the profile's
// "closed_now", "closed_note" and weekly "hours", in the shop's local time
// (Unix seconds plus minutes east of UTC).
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <string>

#include "base/json.h"
#include "base/record.h"

namespace qs::shop {

// "H:M" with each side trimmed and a signed decimal: minute of the day, or
// none when the hour is not 0-23 or the minute not 0-59.
std::optional<int> parse_clock_time(std::string_view text);
// The (open, close) minutes of weekday `day` (0 Sunday) in an "hours" object.
std::optional<std::pair<int, int>> day_hours(const Json& hours, int day);

struct OpenStatus {
  bool open = false;
  std::string why;  // the rule that decided: "closed_now", "no_hours", "hours", ...
  std::string say;
  // The time `say` names, as "HH:MM", for a page that words it in another
  // language: when the shop closes or opens, and on which day ("today",
  // "tomorrow", or "sun" to "sat") where `say` names one.
  std::optional<std::string> closes, opens, on;
};
const RecordForm<OpenStatus>& record_form(Tag<OpenStatus>);

// Whether the shop takes orders at `now_unix` by its profile's switch and
// hours, seen from the time zone `tz_offset_min` minutes east of UTC.
OpenStatus order_hours(const Json& profile, std::int64_t now_unix, std::int64_t tz_offset_min);
// The same as its JSON value, for the booking grid's hook and the public
// shop answer, which carry it as a value.
Json order_hours_status(const Json& profile, std::int64_t now_unix, std::int64_t tz_offset_min);

}  // namespace qs::shop
