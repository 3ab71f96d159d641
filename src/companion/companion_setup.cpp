/*
 * Brings the companion up at program start and answers its tray icon and menu. companion_setup
 * loads the preferences, puts the shared Resident state in place, then makes the windows, the
 * pointer thread and the tray, in an order where later steps rely on earlier ones. Menu entries
 * are tied to their actions by id strings, which the menu builder, the text refresh and the event
 * handler must spell alike. Entries and handlers from the display side are kept in one
 * mutex-guarded slot, which has to be filled before setup for their entries to appear.
 */
#include "companion/companion_setup.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "base/never_destroyed.h"
#include "companion/companion_control.h"
#include "companion/companion_notices.h"
#include "companion/companion_window.h"
#include "home/quit_gate.h"
#include "node/autostart.h"
#include "platform/menu_items.h"

namespace qs::assistant {

namespace {

// Guards extras_slot(), which is written and read through the two functions that take this lock.
std::mutex g_extras_mu;
// Never destroyed: the companion window may still read it as the process ends.
CompanionMenuExtras& extras_slot() {
  static NeverDestroyed<CompanionMenuExtras> value;
  return *value;
}

// Returns a copy, so the callbacks in it run after the lock is released and may themselves call
// set_companion_menu_extras without deadlock.
CompanionMenuExtras extras() {
  std::lock_guard lock(g_extras_mu);
  return extras_slot();
}

// The companion is called up first so that there is a window to show the text. If the main window
// is in front, the companion hides instead, and the event still reaches that window because it
// goes to all.
void report_menu_failure(Shell& app, std::string_view text) {
  (void)companion_show_window(app, true);
  app.emit_all("companion-error", std::string(text));
}

Status place_companion(Shell& app, const Settings& s) {
  auto st = app.window_state(kCompanionWindow);
  if (!st) return st.error();
  int x = st->outer_position.x, y = st->outer_position.y;
  if (const std::vector<WorkArea> areas = monitor_work_areas(app); !areas.empty()) {
    // Bottom-right corner of the first work area with a margin of 24: an area at 0,0 of 1920 x
    // 1040 and a size of 160 give 1736, 856. Width and height are unsigned, hence the casts before
    // subtracting.
    x = areas.front().x + static_cast<int>(areas.front().width) - s.size - 24;
    y = areas.front().y + static_cast<int>(areas.front().height) - s.size - 24;
  }
  // Each saved coordinate replaces the default on its own. companion_place_at then clamps the
  // point, so a position saved on a monitor that is gone is not used as it stands.
  if (s.x) x = *s.x;
  if (s.y) y = *s.y;
  auto placed = companion_place_at(app, x, y);
  if (!placed) return placed.error();
  return {};
}

}  // namespace

void set_companion_menu_extras(CompanionMenuExtras e) {
  std::lock_guard lock(g_extras_mu);
  extras_slot() = std::move(e);
}

// The style follows `simple`, not s.simple_window, so the caller must already have combined the
// preference with the session's need. The window is made hidden; companion_show_window brings it
// up.
WindowSpec companion_window_spec(const Settings& s, bool simple) {
  const Platform p = companion_platform(simple);
  WindowSpec w;
  w.label = std::string(kCompanionWindow);
  w.url = "companion.html";
  w.title = std::string(companion_menu_text(5, s.locale));
  w.width = w.height = s.size;
  w.resizable = false;
  w.visible = false;
  // Most days the companion stays hidden: its page waits until it is called.
  w.page_when_shown = true;
  w.focus = false;
  w.transparent = p.transparent;
  w.decorations = p.decorated;
  w.always_on_top = p.top;
  w.skip_taskbar = true;
  w.shadow = false;
  return w;
}

std::vector<MenuEntry> companion_menu(const Settings& s, bool autostart, std::optional<MenuEntry> mini) {
  std::vector<MenuEntry> menu;
  menu.push_back(menu_item("tavik-call", companion_menu_text(0, s.locale)));
  menu.push_back(menu_item("tavik-large", companion_menu_text(1, s.locale)));
  if (mini) menu.push_back(std::move(*mini));
  menu.push_back(menu_check("tavik-greeting", companion_menu_text(2, s.locale), s.greeting));
  menu.push_back(menu_check("tavik-autostart", companion_menu_text(3, s.locale), autostart));
  menu.push_back(menu_item("tavik-quit", companion_menu_text(4, s.locale)));
  return menu;
}

void apply_companion_menu_texts(Shell& app, const Settings& s) {
  if (!app.tray_exists(kCompanionTray)) return;
  (void)app.menu_set_checked("tavik-greeting", s.greeting);
  // The index of an id is also its row in companion_menu_text, so the order here must follow that
  // table. Row 5, the tooltip, is set apart.
  const char* ids[] = {"tavik-call", "tavik-large", "tavik-greeting", "tavik-autostart", "tavik-quit"};
  for (int row = 0; row < 5; ++row) (void)app.menu_set_text(ids[row], companion_menu_text(row, s.locale));
  (void)app.tray_set_tooltip(kCompanionTray, companion_menu_text(5, s.locale));
}

// Asks, and does not end the program itself: the flag is set before the main window is opened and
// told, so it already stands when the page receives the event.
void companion_quit_handshake(Shell& app) {
  set_close_requested();
  (void)open_main_window(app);
  (void)app.emit_to(kMainWindow, "tavik-close-requested", nullptr);
}

void companion_menu_event(Shell& app, const std::string& id) {
  if (id == "tavik-call") {
    auto w = app.window(kCompanionWindow);
    if (!w) return;
    if (w->visible)
      (void)companion_hide_window(app);
    else
      (void)companion_show_window(app, true);
  } else if (id == "tavik-large") {
    (void)open_main_window(app);
  } else if (id == "tavik-greeting") {
    Settings s = companion_resident_snapshot(app);
    s.greeting = !s.greeting;
    // The check mark is then taken from the resident state instead of the flipped copy, so it
    // shows what is in force even when the save failed.
    const Status saved = companion_save(app, s);
    (void)app.menu_set_checked("tavik-greeting", companion_resident_snapshot(app).greeting);
    if (!saved) report_menu_failure(app, kCompanionFailed);
  } else if (id == "tavik-autostart") {
    // The registration is asked again after the write, so the mark follows the real state and not
    // the wish.
    const auto written = node::autostart_write(!node::autostart_registered());
    (void)app.menu_set_checked("tavik-autostart", node::autostart_registered());
    if (!written) report_menu_failure(app, kAutostartFailedText);
  } else if (id == "tavik-quit") {
    companion_quit_handshake(app);
  } else if (id.starts_with("mini-")) {
    if (auto handler = extras().mini_event) handler(app, id);
  } else if (id.starts_with("dm-")) {
    if (auto handler = extras().display_mode_event) handler(app, id);
  }
}

void companion_tray_click(Shell& app, const TrayEvent& event) {
  if (event.kind == TrayEvent::Kind::left_click) (void)companion_show_window(app, true);
}

// An error returned here leaves the steps already done in place; nothing is rolled back.
Status companion_setup(Shell& app) {
  set_companion_app_handle(&app);
  Settings s = companion_settings_load();
  auto resident = std::make_shared<Resident>(s);
  // A native Wayland session cannot place or raise a floating window: the
  // framed style serves for this session without changing the preference.
  resident->session_simple.store(app.capabilities().backend == "wayland");
  // manage() refuses when a Resident is already there; the existing one is then used, so that all
  // code shares one state.
  if (!app.state().manage(resident)) resident = app.state().get<Resident>();

  // A main window that opens in any case is made first: its page loads
  // while the hidden companion, its tray and its menus are made.
  const CompanionMenuExtras more = extras();
  // Without the display's callback the mode counts as "window".
  const bool not_window = more.display_mode_is_not_window && more.display_mode_is_not_window();
  const bool main_first = !s.resident_start && !not_window;
  if (main_first)
    if (Status opened = open_main_window(app); !opened) return opened;

  // A failed first attempt is repeated once in the framed style. The change goes into the resident
  // record too, so a later save of the snapshot writes it to the file, unlike session_simple,
  // which is never part of the settings.
  if (Status made = app.create_window(companion_window_spec(s, s.simple_window || resident->session_simple)); !made) {
    s.simple_window = true;
    {
      std::lock_guard lock(resident->settings_mu);
      resident->settings.simple_window = true;
    }
    if (Status again = app.create_window(companion_window_spec(s, true)); !again) return again;
  }

  auto watch = std::make_shared<PointerWatch>();
  if (!app.state().manage(watch)) watch = app.state().get<PointerWatch>();
  // With a timer hook installed no pointer thread is started. Otherwise the thread is detached and
  // owns its shell reference and a share of the watch, so neither depends on this function's
  // locals.
  if (!companion_timer_hook()) {
    try {
      std::thread(companion_pointer_thread, app.ref(), watch).detach();
    } catch (const std::system_error&) {
      return fail(std::string(kCompanionFailed));
    }
  }

  // Where the compositor places windows itself, it places this one too.
  if (!resident->session_simple)
    if (Status placed = place_companion(app, s); !placed) return placed;
  app.set_window_handler(kCompanionWindow, companion_window_events);

  std::optional<MenuEntry> mini;
  if (more.mini_entry) {
    auto entry = more.mini_entry(app);
    if (!entry) return entry.error();
    mini = std::move(*entry);
  }
  std::vector<MenuEntry> menu = companion_menu(s, node::autostart_registered(), std::move(mini));
  if (more.display_mode_entries)
    if (Status added = more.display_mode_entries(app, menu); !added) return added;
  TraySpec tray;
  tray.id = std::string(kCompanionTray);
  tray.icon = RgbaImage{32, 32, companion_icon_rgba()};
  tray.tooltip = std::string(companion_menu_text(5, s.locale));
  tray.menu = std::move(menu);
  tray.menu_on_left_click = false;
  // Both handlers are in place before the tray exists, so a first click cannot arrive without one.
  app.set_menu_handler(companion_menu_event);
  app.set_tray_handler(companion_tray_click);
  const bool tray_made = app.tray_create(tray).ok();

  // A missing tray is not an error, but it takes away the way to call the companion, so the main
  // window opens after all.
  if (!tray_made && !main_first)
    if (Status opened = open_main_window(app); !opened) return opened;

  if (s.resident_start) {
    if (s.greeting) companion_notify("hello");
    if (s.always_visible)
      if (Status shown = companion_show_window(app, false); !shown) return shown;
  }
  return {};
}

}  // namespace qs::assistant
