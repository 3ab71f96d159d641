#pragma once
// How the program sits on the owner's screen: the full main window, the mini
// window, the chip (the mini window at its smallest) or only the tray icon.
// The record ("display-mode.json") also carries the standby screen's dimming
// and burn-in shift and the language of the tray texts.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "base/result.h"
#include "display/display_prefs.h"
#include "platform/shell.h"

namespace qs::display {

inline constexpr std::string_view kDisplayModeFile = "display-mode.json";
inline constexpr std::string_view kDisplayModeFailed = "표시 방식을 바꾸지 못했어요.";
inline constexpr std::string_view kNoTrayKo = "이 컴퓨터에서는 트레이를 쓸 수 없어 큰 창만 쓸 수 있어요.";
inline constexpr std::string_view kNoTrayEn = "No tray on this computer — only the full window is available.";

struct DisplaySettings {
  std::string mode = "window";  // "window", "mini", "chip", "menubar"
  bool hide_dock = true;
  std::string tray_text = "alerts";  // "alerts", "none", "balance"
  std::uint8_t dim_from = 22;
  std::uint8_t dim_to = 7;
  bool shift = true;
  std::string locale = "ko";  // "ko" or "en"
};
const RecordForm<DisplaySettings>& record_form(Tag<DisplaySettings>);
bool display_settings_valid(const DisplaySettings& s);

// The whole defaults for a file that is missing, 2048 bytes or longer, not
// a record or out of range; never rewrites it.
DisplaySettings load_display_settings();
bool saved_mode_is_not_window();

struct DisplaySupports {
  bool dock = false;
  bool tray_text = false;
  bool tray = false;
  bool tray_click_menu = true;
  std::string os = "linux";
};
const RecordForm<DisplaySupports>& record_form(Tag<DisplaySupports>);

struct DisplayAnswer {
  DisplaySettings settings;
  DisplaySupports supports;
  bool standby_open = false;
};
const RecordForm<DisplayAnswer>& record_form(Tag<DisplayAnswer>);

// Shell state: the settings in force once made (by the tray submenu or by
// the set-up step), and the tray part. The two locks are never held
// together: the settings lock only for a copy or a replacement, so that
// readers on the event loop never wait behind a refresh of the tray.
struct DisplayModeState {
  std::mutex settings_mu;
  DisplaySettings settings;
  std::mutex tray_mu;
  // Whether the mode items stand in the tray menu.
  bool tray_items = false;
  // Whether the standby summary lines stand at the top of the tray menu.
  bool summary_in_menu = false;
};

// The tray part's lock as the calling thread may take it. The event loop
// only tries it, since a holder on another thread may be waiting for the
// loop to carry out a tray call; other threads wait for it. Not owned when
// the loop found it held: the loop then posts its work to come back to.
std::unique_lock<std::mutex> tray_part_lock(Shell& app, DisplayModeState& st);

DisplaySettings current_display_settings(Shell& app);
DisplayAnswer display_mode_answer(Shell& app, const DisplaySettings& s);
Result<DisplayAnswer> set_display_settings(Shell& app, const DisplayPrefs& prefs);
Status apply_display_mode(Shell& app, const DisplaySettings& s);
void refresh_display_marks(Shell& app, const DisplaySettings& s);
// The set-up step's last part: the saved mode, or the main window.
void setup_display_mode(Shell& app);

// The "Display" submenu, placed at the smaller of the menu's length and 3.
Status add_display_mode_entries(Shell& app, std::vector<MenuEntry>& menu);
void on_display_menu_event(Shell& app, const std::string& id);

}  // namespace qs::display
