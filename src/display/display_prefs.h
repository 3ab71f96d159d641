#pragma once
// The change records of the display mode (`display_mode_set`) and of the
// mini window (`mini_set`), each taken under the key `prefs`. Every member is
// optional: absent or null leaves the stored setting as it is; unknown keys
// refuse the whole argument. The display topic lays them over its settings.
#include <cstdint>
#include <optional>
#include <string>

#include "base/record.h"
#include "base/result.h"
#include "platform/shell.h"

namespace qs::display {

struct DisplayPrefs {
  std::optional<std::string> mode;
  std::optional<bool> hide_dock;
  std::optional<std::string> tray_text;
  std::optional<std::uint8_t> dim_from;
  std::optional<std::uint8_t> dim_to;
  std::optional<bool> shift;
  std::optional<std::string> locale;
};
const RecordForm<DisplayPrefs>& record_form(Tag<DisplayPrefs>);

// The mini window's position (`x`, `y`, `open`) is not part of it.
struct MiniPrefs {
  std::optional<std::string> size;
  std::optional<bool> on_top;
  std::optional<bool> mask;
  std::optional<bool> capture_guard;
  std::optional<bool> sound;
  std::optional<bool> os_notify;
  std::optional<std::uint8_t> need;
  std::optional<std::int32_t> tz;
  std::optional<std::string> locale;
  std::optional<bool> snap;
};
const RecordForm<MiniPrefs>& record_form(Tag<MiniPrefs>);

}  // namespace qs::display
