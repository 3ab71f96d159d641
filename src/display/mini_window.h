#pragma once
// The mini window ("mini"): its settings file ("mini-window.json"), the copy
// of them the program works with, and showing, hiding, placing and setting
// the window.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/record.h"
#include "base/result.h"
#include "display/display_prefs.h"
#include "display/mini_watch.h"
#include "platform/shell.h"

namespace qs::display {

inline constexpr std::string_view kMiniWindowFile = "mini-window.json";
inline constexpr std::string_view kMiniFailed = "미니 창 설정을 적용하지 못했어요.";
inline constexpr std::string_view kMiniLockedText = "지갑이 잠긴 동안에는 금액 가리기·캡처 보호를 끌 수 없어요.";

struct MiniSettings {
  std::string size = "m";  // "xs", "s", "m", "l"
  bool on_top = true;
  bool mask = true;
  bool capture_guard = true;
  bool sound = false;
  bool os_notify = true;
  std::uint8_t need = 1;  // 1..12
  std::int32_t tz = 0;    // minutes east of UTC, -840..840
  std::string locale = "ko";
  bool open = false;
  std::optional<std::int32_t> x;
  std::optional<std::int32_t> y;
  bool snap = true;
};
const RecordForm<MiniSettings>& record_form(Tag<MiniSettings>);
bool mini_settings_valid(const MiniSettings& s);
// The whole defaults for a missing, 2048 bytes or longer, malformed or
// invalid file; never rewrites it.
MiniSettings load_mini_settings();
Status write_mini_settings(const MiniSettings& s);

// Toward zero, into the 32-bit range; 0 for what is not a number.
std::int32_t truncate_i32(double v);

// What the page sees of the settings.
struct MiniSettingsView {
  std::string size;
  bool on_top = true;
  bool snap = true;
  bool mask = true;
  bool capture_guard = true;
  bool sound = false;
  bool os_notify = true;
  std::uint8_t need = 1;
  std::string locale;
  bool os_notify_supported = true;
};
const RecordForm<MiniSettingsView>& record_form(Tag<MiniSettingsView>);
MiniSettingsView mini_settings_view(const MiniSettings& s, bool os_notify_supported);
// Whether desktop notifications can be shown: until one was tried, as far
// as is known, yes; afterwards whether a notification server answered.
bool os_notify_supported(Shell& app);

struct MiniSetAnswer {
  MiniSettingsView settings;
};
const RecordForm<MiniSetAnswer>& record_form(Tag<MiniSetAnswer>);

// Shell state: the settings in force and whether the file exists, and the
// notices the owner has not looked at yet. The preferences lock may be taken
// under the watch lock, never the reverse.
struct Mini {
  std::mutex watch_mu;
  Watch watch;
  std::uint64_t unseen = 0;
  std::mutex prefs_mu;
  MiniSettings prefs;
  std::atomic<bool> prefs_file{false};
  // The file was there but could not be read at start: the settings in
  // force are the defaults until it reads, and then its own.
  std::atomic<bool> prefs_unread{false};
};

MiniSettings mini_prefs(Shell& app);
Status save_mini_settings(Shell& app, const MiniSettings& s);
Status show_mini_window(Shell& app);
Status hide_mini_window(Shell& app);
bool mini_window_visible(Shell& app);
Result<std::pair<int, int>> place_mini_window(Shell& app, int x, int y);
Result<MiniSetAnswer> mini_set(Shell& app, const MiniPrefs& prefs);
// The tray icon's title (the count, at most 99, where the display mode shows
// alerts) and its tooltip for `count` unseen notices.
void update_tray_badge(Shell& app, std::uint64_t count);
// The badge for the unseen count as it stands. Tray calls go through the
// event loop, so the count is read under the watch lock and drawn after it
// is released, and drawn again should it have moved meanwhile.
void refresh_tray_badge(Shell& app);
// The owner has looked at the notices.
void mini_seen(Shell& app);
// The mini window's step of the set-up: its state, and the window again when
// it was open at the last save.
void setup_mini_window(Shell& app);
// The application the mini window was last set up in, while its mini state
// lives; none before.
Shell* mini_app_handle();

}  // namespace qs::display
