#pragma once
// The companion's start: its state, its window, the pointer thread, its
// place, the tray icon with its menu, whether the main window opens, and
// the greeting. Also the tray menu's handlers and the quit handshake.
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "companion/companion_records.h"
#include "platform/shell.h"

namespace qs::assistant {

inline constexpr std::string_view kAutostartFailedText = "자동 실행 설정을 바꾸지 못했어요.";

// What the display topic adds to the companion's tray menu: the mini
// window's entry (ids "mini-..."), the display-mode entries ("dm-..."), their
// handlers, and whether the saved display mode is other than "window".
struct CompanionMenuExtras {
  std::function<Result<MenuEntry>(Shell&)> mini_entry;
  std::function<Status(Shell&, std::vector<MenuEntry>& menu)> display_mode_entries;
  std::function<void(Shell&, const std::string&)> mini_event;
  std::function<void(Shell&, const std::string&)> display_mode_event;
  std::function<bool()> display_mode_is_not_window;
};
void set_companion_menu_extras(CompanionMenuExtras extras);

// Once, on the event-loop thread, from the set-up step.
Status companion_setup(Shell& app);

// The companion window as its preferences and style want it.
WindowSpec companion_window_spec(const Settings& s, bool simple);
// The tray menu in its order, before the display-mode entries.
std::vector<MenuEntry> companion_menu(const Settings& s, bool autostart, std::optional<MenuEntry> mini);
// The five items and the tray tooltip in the record's language, and the
// greeting's check mark.
void apply_companion_menu_texts(Shell& app, const Settings& s);

void companion_menu_event(Shell& app, const std::string& item_id);
void companion_tray_click(Shell& app, const TrayEvent& event);

// The quit item and the program's own exit request: the flag, the main
// window in front and "tavik-close-requested" sent to it.
void companion_quit_handshake(Shell& app);

}  // namespace qs::assistant
