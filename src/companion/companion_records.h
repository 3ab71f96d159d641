#pragma once
// The assistant's companion window: its settings ("tavik-companion.json",
// the `value` of companion_save) and its layout (written only).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/record.h"

namespace qs::assistant {

// Every key defaulted from the default record; unknown keys refused. The
// reader checks widths only; companion_settings_in_range the allowed values.
struct Settings {
  bool always_visible = false;
  uint8_t quiet_start = 22;
  uint8_t quiet_end = 8;
  uint8_t daily_limit = 5;
  int32_t timezone = 0;  // minutes, UTC minus local time
  std::string locale = "ko";
  bool notice_seen = false;
  int64_t alert_day = -1;
  uint8_t alert_count = 0;
  int64_t muted_day = -1;
  uint16_t size = 160;
  bool greeting = true;
  bool sound = false;
  bool reduced = false;
  bool battery = false;
  bool resident_start = false;
  bool simple_window = false;
  std::string shortcut = "Alt+Space";
  std::optional<int32_t> x;
  std::optional<int32_t> y;
};
const RecordForm<Settings>& record_form(Tag<Settings>);

// The record used when there is no usable stored one.
Settings companion_settings_default();

// size 120/160/200, a known shortcut, quiet hours below 24, daily limit at
// most 20, timezone -840..840, locale ko/en/ja/zh.
bool companion_settings_in_range(const Settings& s);

// Whole days since 1970-01-01 in the interface's time zone, rounded down.
int64_t local_day_number(int64_t unix_seconds, int32_t timezone_minutes);

// Where the window and its pieces sit, in logical pixels.
struct Layout {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double bird = 0;
  double bird_left = 0;
  double bird_top = 0;
  double bubble_width = 0;
  double bubble_height = 0;
  bool below = false;
};
const RecordForm<Layout>& record_form(Tag<Layout>);
// The ten keys in order; the event payload is its compact text.
Json layout_json(const Layout& layout);

}  // namespace qs::assistant
