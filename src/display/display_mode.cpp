/*
 * Keeps the display settings in a file and in shell state, and makes windows and tray follow them.
 * A change is laid over what the file holds now, checked, written to disk, copied into the state
 * and only then applied. At start the saved mode is applied without a write. The tray submenu
 * feeds clicks back into the same change function, so menu and command obey the same rules. The
 * state may be made by the submenu or by the set-up step, whichever runs first; until then the
 * file is read instead.
 */
#include "display/display_mode.h"

#include <algorithm>
#include <array>

#include "base/clock.h"
#include "base/files.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/rewrite_read.h"
#include "companion/companion_window.h"
#include "display/mini_window.h"
#include "display/standby.h"
#include "home/paths.h"
#include "home/quit_gate.h"
#include "runtime/runtime.h"

namespace qs::display {

namespace {

// The order is shared with the labels in add_display_mode_entries, which are picked by index. A
// mode added or moved here must be added or moved there too.
constexpr std::array<std::string_view, 4> kModes = {"window", "mini", "chip", "menubar"};
// A menu id is this prefix plus the mode, and on_display_menu_event cuts the prefix off again:
// "dm-mode-chip" gives "chip". Other ids of the submenu must not begin with it.
constexpr std::string_view kModePrefix = "dm-mode-";

fs::path display_file() { return app_home_dir() / std::string(kDisplayModeFile); }

std::string_view no_tray_text(const DisplaySettings& s) { return s.locale == "en" ? kNoTrayEn : kNoTrayKo; }

// Whatever comes in, a valid locale goes out: "en-US" gives "en", "fr" and the empty string give
// "ko". A change is therefore never refused for its locale, while a file must hold exactly "ko" or
// "en".
std::string normal_locale(std::string_view given) { return given.size() >= 2 && given.starts_with("en") ? "en" : "ko"; }

Error display_failed() { return fail(std::string(kDisplayModeFailed)); }

}  // namespace

const RecordForm<DisplaySettings>& record_form(Tag<DisplaySettings>) {
  using S = DisplaySettings;
  // An unknown key makes the read fail, and the file then counts as damaged as a whole. A new
  // setting therefore has to be listed here before any file carries it.
  static const RecordForm<S> form{"Settings",
                                  {{"mode", &S::mode, defaulted},
                                   {"hide_dock", &S::hide_dock, defaulted},
                                   {"tray_text", &S::tray_text, defaulted},
                                   {"dim_from", &S::dim_from, defaulted},
                                   {"dim_to", &S::dim_to, defaulted},
                                   {"shift", &S::shift, defaulted},
                                   {"locale", &S::locale, defaulted}},
                                  DisplaySettings{},
                                  refuse_unknown_keys};
  return form;
}

// Both dim values are unsigned, so only the upper bound needs a check. They are not compared with
// each other: the defaults 22 and 7 run past midnight and must pass.
bool display_settings_valid(const DisplaySettings& s) {
  const bool mode = std::find(kModes.begin(), kModes.end(), s.mode) != kModes.end();
  const bool text = s.tray_text == "alerts" || s.tray_text == "none" || s.tray_text == "balance";
  return mode && text && s.dim_from < 24 && s.dim_to < 24 && (s.locale == "ko" || s.locale == "en");
}

namespace {

// The settings the file's bytes hold, or nothing when they do not read.
std::optional<DisplaySettings> display_settings_of(std::string_view bytes) {
  // 2047 bytes are still read, 2048 are not.
  if (bytes.size() >= 2048) return std::nullopt;
  auto parsed = read_text<DisplaySettings>(bytes);
  if (!parsed.ok() || !display_settings_valid(*parsed)) return std::nullopt;
  return *parsed;
}

// The stored settings a change starts from: the file's as it reads now (the
// running ones while it is missing), a damaged file moved aside first. A
// file that is there but cannot be read is not written over.
Result<DisplaySettings> display_settings_for_change(const DisplaySettings& running) {
  // Three outcomes stay apart here: an error stops the change, an empty optional means there is no
  // file yet, and bytes may still turn out to be damaged.
  auto read = read_for_rewrite(display_file(), "display", kSettingsMost);
  if (!read) return std::move(read).take_error();
  if (!*read) return running;
  if (auto stored = display_settings_of(**read)) return *stored;
  // The damaged file has to be out of the way before the caller writes, or its content would be
  // lost; if it cannot be moved, the change is refused. The clock is held at 0 or above so that
  // the suffix never carries a minus sign.
  if (!move_aside(display_file(), ".bad-" + std::to_string(std::max<int64_t>(now_unix(), 0))))
    return unreadable_not_saved();
  return running;
}

}  // namespace

DisplaySettings load_display_settings() {
  return read_file(display_file(), kSettingsMost)
      .match([](std::string_view bytes) { return display_settings_of(bytes).value_or(DisplaySettings{}); },
             [] { return DisplaySettings{}; }, [](std::string) { return DisplaySettings{}; });
}

// Reads the file rather than the state, so it needs no shell and works before the state exists.
bool saved_mode_is_not_window() { return load_display_settings().mode != "window"; }

BOOST_DESCRIBE_STRUCT(DisplaySupports, (), (dock, tray_text, tray, tray_click_menu, os))
const RecordForm<DisplaySupports>& record_form(Tag<DisplaySupports>) {
  using S = DisplaySupports;
  static const RecordForm<S> form = described_form<S>("Supports");
  return form;
}

BOOST_DESCRIBE_STRUCT(DisplayAnswer, (), (settings, supports, standby_open))
const RecordForm<DisplayAnswer>& record_form(Tag<DisplayAnswer>) {
  using A = DisplayAnswer;
  static const RecordForm<A> form = described_form<A>("DisplayAnswer");
  return form;
}

std::unique_lock<std::mutex> tray_part_lock(Shell& app, DisplayModeState& st) {
  std::unique_lock lock(st.tray_mu, std::defer_lock);
  if (app.on_loop_thread())
    (void)lock.try_lock();
  else
    lock.lock();
  return lock;
}

// Hands out a copy, so no caller holds the settings lock while it works on windows or the tray.
DisplaySettings current_display_settings(Shell& app) {
  auto st = app.state().get<DisplayModeState>();
  if (!st) return load_display_settings();
  std::lock_guard lock(st->settings_mu);
  return st->settings;
}

// Only the tray, its text and the standby window are looked up; the other supports keep the
// defaults of their struct. A title capability that is not known counts as absent.
DisplayAnswer display_mode_answer(Shell& app, const DisplaySettings& s) {
  DisplayAnswer a;
  a.settings = s;
  a.supports.tray = app.tray_exists(assistant::kCompanionTray);
  a.supports.tray_text = app.capabilities().tray_draws_title.value_or(false);
  a.standby_open = app.window(kStandbyWindow).has_value();
  return a;
}

// Every refusal up to the write leaves both file and running settings as they were. An error from
// applying comes later, when the new settings are already saved and in the state.
Result<DisplayAnswer> set_display_settings(Shell& app, const DisplayPrefs& prefs) {
  // The settings in force, kept to decide below whether the mode must be applied. The change
  // itself starts from the file, which may differ: if "window" is running and the file says
  // "mini", changing only dim_from also switches to the mini window.
  const DisplaySettings old = current_display_settings(app);
  Result<DisplaySettings> stored = display_settings_for_change(old);
  if (!stored) return std::move(stored).take_error();
  DisplaySettings s = std::move(*stored);
  if (prefs.mode) s.mode = *prefs.mode;
  if (prefs.hide_dock) s.hide_dock = *prefs.hide_dock;
  if (prefs.tray_text) s.tray_text = *prefs.tray_text;
  if (prefs.dim_from) s.dim_from = *prefs.dim_from;
  if (prefs.dim_to) s.dim_to = *prefs.dim_to;
  if (prefs.shift) s.shift = *prefs.shift;
  if (prefs.locale) s.locale = normal_locale(*prefs.locale);
  if (!display_settings_valid(s)) return display_failed();
  // Checked before the write, so a mode that needs the tray is not saved on a computer without
  // one. The text follows the new locale if the same change sets it.
  if (s.mode != "window" && !app.tray_exists(assistant::kCompanionTray)) return fail(std::string(no_tray_text(s)));
  WriteOptions options;
  options.temp_name = std::string(kDisplayModeFile) + ".tmp";
  if (!ensure_owner_only_dir(app_home_dir()) || !write_file_atomic(display_file(), write_record(s), options))
    return display_failed();
  // The lock ends with this block, before the tray is touched, which keeps the two locks of the
  // state apart.
  if (auto st = app.state().get<DisplayModeState>()) {
    std::lock_guard lock(st->settings_mu);
    st->settings = s;
  }
  if (s.mode != old.mode || s.hide_dock != old.hide_dock) {
    if (Status applied = apply_display_mode(app, s); !applied) return applied.error();
  } else {
    refresh_display_marks(app, s);
    standby_refresh(app);
  }
  return display_mode_answer(app, s);
}

Status apply_display_mode(Shell& app, const DisplaySettings& s) {
  if (s.mode == "window") {
    if (Status opened = assistant::open_main_window(app); !opened) return opened;
  } else {
    // set_display_settings has checked this already, but setup_display_mode arrives with a saved
    // mode and no check of its own.
    if (!app.tray_exists(assistant::kCompanionTray)) return fail(std::string(no_tray_text(s)));
    if (s.mode == "mini" || s.mode == "chip") {
      // The chip is the mini window at its smallest; the mini mode brings
      // back the saved size, or the middle one after the chip.
      MiniPrefs size;
      size.size = "xs";
      if (s.mode == "mini") size.size = mini_prefs(app).size == "xs" ? "m" : mini_prefs(app).size;
      // Sizing and showing come before the main window is hidden. If either fails, the function
      // returns with the main window left alone, so the user does not lose both.
      if (auto sized = mini_set(app, size); !sized) return sized.error();
      if (Status shown = show_mini_window(app); !shown) return shown;
    } else {
      (void)hide_mini_window(app);
    }
    (void)hide_main(app);
  }
  (void)app.tray_set_menu_on_left_click(assistant::kCompanionTray, s.mode == "menubar");
  refresh_display_marks(app, s);
  standby_refresh(app);
  return {};
}

void refresh_display_marks(Shell& app, const DisplaySettings& s) {
  if (auto st = app.state().get<DisplayModeState>()) {
    // The lock covers the check marks only and is released before the badge is refreshed.
    if (auto lock = tray_part_lock(app, *st); lock.owns_lock()) {
      if (st->tray_items)
        for (std::string_view mode : kModes)
          (void)app.menu_set_checked(std::string(kModePrefix) + std::string(mode), mode == s.mode);
    } else {
      // The settings are read afresh when the posted work runs: the reference passed in may be
      // gone by then, and a newer change may have come. The badge is left to that later pass as
      // well.
      app.post([&app] { refresh_display_marks(app, current_display_settings(app)); });
      return;
    }
  }
  refresh_tray_badge(app);
}

void setup_display_mode(Shell& app) {
  // The submenu may have made the state already; replacing it would lose the tray_items flag.
  if (!app.state().has<DisplayModeState>()) {
    auto st = std::make_shared<DisplayModeState>();
    st->settings = load_display_settings();
    app.state().manage(st);
  }
  const DisplaySettings s = current_display_settings(app);
  if (s.mode == "window") {
    standby_refresh(app);
    return;
  }
  // If a saved mode cannot be applied, for example because the tray is gone, the main window opens
  // so that the user still has something to work with. The saved mode stays in the file.
  if (!apply_display_mode(app, s)) (void)assistant::open_main_window(app);
}

Status add_display_mode_entries(Shell& app, std::vector<MenuEntry>& menu) {
  const DisplaySettings s = load_display_settings();
  const bool en = s.locale == "en";
  MenuEntry sub;
  sub.kind = MenuEntry::Kind::submenu;
  sub.id = "dm-menu";
  sub.text = en ? "Display" : "표시 방식";
  const std::array<std::array<std::string_view, 2>, 4> labels = {{
      {"큰 창", "Full window"}, {"작은 창", "Mini window"}, {"칩 (아주 작게)", "Chip (tiny)"}, {"메뉴바만", "Menu bar only"}}};
  for (std::size_t i = 0; i < kModes.size(); ++i) {
    MenuEntry item;
    item.kind = MenuEntry::Kind::check;
    item.id = std::string(kModePrefix) + std::string(kModes[i]);
    item.text = std::string(labels[i][en ? 1 : 0]);
    item.checked = kModes[i] == s.mode;
    sub.children.push_back(std::move(item));
  }
  MenuEntry gap;
  gap.kind = MenuEntry::Kind::separator;
  gap.id = "dm-sep";
  sub.children.push_back(std::move(gap));
  MenuEntry standby;
  standby.id = "dm-standby";
  standby.text = en ? "Start standby screen" : "대기화면 켜기";
  sub.children.push_back(std::move(standby));
  // A menu of five entries gets the submenu at index 3, a menu of two at its end. Without the
  // minimum, the iterator for a short menu would point past the end.
  menu.insert(menu.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(menu.size(), 3)), std::move(sub));
  auto st = std::make_shared<DisplayModeState>();
  st->settings = s;
  st->tray_items = true;
  // A refused manage means a state is already there. Its settings are kept, being the ones in
  // force, and only the flag is set, under the lock that refresh_display_marks reads it with.
  if (!app.state().manage(st)) {
    auto held = app.state().get<DisplayModeState>();
    std::lock_guard lock(held->tray_mu);
    held->tray_items = true;
  }
  return {};
}

void on_display_menu_event(Shell& app, const std::string& id) {
  if (id == "dm-standby") {
    // Asks the node; the menu handler returns at once.
    rt_spawn([&app] { standby_from_tray(app); });
    return;
  }
  if (!id.starts_with(kModePrefix)) return;
  DisplayPrefs prefs;
  prefs.mode = id.substr(kModePrefix.size());
  // On failure the check marks are set again from the settings in force, so the menu does not go
  // on showing a choice that was refused.
  if (!set_display_settings(app, prefs)) refresh_display_marks(app, current_display_settings(app));
}

}  // namespace qs::display
