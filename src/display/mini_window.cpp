/*
 * Keeps the mini window's settings in step between their file, the copy in the shared Mini state
 * and the window on screen. A change starts from the copy mini_prefs returns, goes through
 * save_mini_settings, which writes the file before the shared copy, and then reaches the window,
 * menu, tray and page. setup_mini_window has to publish the state before the watcher starts or the
 * window opens, since both look it up there. Window moves touch the shared copy alone; the file
 * catches up when the window loses focus or a later save runs.
 */
#include "display/mini_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/clock.h"
#include "base/files.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/rewrite_read.h"
#include "base/slot.h"
#include "companion/companion_geometry.h"
#include "companion/companion_window.h"
#include "display/display_mode.h"
#include "display/mini_menu.h"
#include "display/mini_snapshot.h"
#include "display/standby.h"
#include "home/app_lock.h"
#include "home/paths.h"

namespace qs::display {

namespace {

// The handle the shop's order notices reach the watcher through.
struct MiniHandle {
  // Usable only while `alive` has not expired. The weak pointer lets the handle notice the end of
  // the mini state without keeping it alive.
  Shell* app = nullptr;
  std::weak_ptr<Mini> alive;
};
// Never destroyed: the mini window watch may still read it as the process ends.
Slot<MiniHandle>& mini_handle_slot() {
  static NeverDestroyed<Slot<MiniHandle>> value;
  return *value;
}

Error mini_failed() { return fail(std::string(kMiniFailed)); }

fs::path mini_file() { return app_home_dir() / std::string(kMiniWindowFile); }

// Logical width and height of each size; anything else counts as "m".
std::pair<double, double> mini_size(std::string_view size) {
  // Sizes are scaled to the monitor by the shell, so "m" at scale 1.5 covers 450 by 210 physical
  // pixels.
  if (size == "xs") return {160, 40};
  if (size == "s") return {220, 60};
  if (size == "l") return {360, 260};
  return {300, 140};
}

// Reduces a language tag to one of the two values mini_settings_valid accepts: "en-US" becomes
// "en", while "ko-KR", "fr" and an empty string become "ko".
std::string mini_locale(std::string_view given) { return given.size() >= 2 && given.starts_with("en") ? "en" : "ko"; }

void on_mini_window_event(Shell& app, const std::string& label, WindowEvent& event) {
  if (label != kMiniWindow) return;
  auto mini = app.state().get<Mini>();
  switch (event.kind) {
    case WindowEvent::Kind::moved:
      // Moves come in quick succession while dragging, so the place is kept in memory here and
      // written on unfocus. The lock ends with this block, before mini_moved, because mini_prefs
      // takes the same non-recursive mutex.
      if (mini) {
        std::lock_guard lock(mini->prefs_mu);
        mini->prefs.x = event.position.x;
        mini->prefs.y = event.position.y;
      }
      mini_moved(app);
      return;
    case WindowEvent::Kind::close_requested:
      // Closing hides the window instead of destroying it, so the next show_mini_window finds it
      // and skips creation. Hiding also stores `open` as false, which keeps it closed at the next
      // start.
      event.prevent_close();
      (void)hide_mini_window(app);
      return;
    // The shared copy already holds the last position, so the file alone is written.
    case WindowEvent::Kind::unfocused:
      (void)write_mini_settings(mini_prefs(app));
      return;
    default:
      return;
  }
}

}  // namespace

std::int32_t truncate_i32(double v) {
  // Catches infinities as well as NaN: both give 0, not the nearest limit.
  if (!std::isfinite(v)) return 0;
  v = std::trunc(v);
  // The limits are checked before the cast because converting an out-of-range double to an integer
  // is undefined. 3e9 gives 2147483647 and -2.9 gives -2.
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

const RecordForm<MiniSettings>& record_form(Tag<MiniSettings>) {
  using S = MiniSettings;
  // These names are the file's keys. Unknown keys are refused, so renaming one here makes files
  // written under the old name unreadable to mini_settings_of.
  static const RecordForm<S> form{"Settings",
                                  {{"size", &S::size, defaulted},
                                   {"on_top", &S::on_top, defaulted},
                                   {"mask", &S::mask, defaulted},
                                   {"capture_guard", &S::capture_guard, defaulted},
                                   {"sound", &S::sound, defaulted},
                                   {"os_notify", &S::os_notify, defaulted},
                                   {"need", &S::need, defaulted},
                                   {"tz", &S::tz, defaulted},
                                   {"locale", &S::locale, defaulted},
                                   {"open", &S::open, defaulted},
                                   {"x", &S::x, defaulted},
                                   {"y", &S::y, defaulted},
                                   {"snap", &S::snap, defaulted}},
                                  MiniSettings{},
                                  refuse_unknown_keys};
  return form;
}

// Guards both what the file holds and what mini_set was asked for. The time zone limit of 840
// minutes is 14 hours either way. The saved x and y are not judged here; place_mini_window fits
// them to the monitors.
bool mini_settings_valid(const MiniSettings& s) {
  const bool size = s.size == "xs" || s.size == "s" || s.size == "m" || s.size == "l";
  return size && s.need >= 1 && s.need <= 12 && s.tz >= -840 && s.tz <= 840 && (s.locale == "ko" || s.locale == "en");
}

namespace {

// The settings the file's bytes hold, or nothing when they do not read.
std::optional<MiniSettings> mini_settings_of(std::string_view bytes) {
  // A file of 2047 bytes is still parsed, one of 2048 is not.
  if (bytes.size() >= 2048) return std::nullopt;
  auto parsed = read_text<MiniSettings>(bytes);
  // One value out of range, such as a `need` of 13, rejects the whole record; the good fields are
  // not salvaged.
  if (!parsed.ok() || !mini_settings_valid(*parsed)) return std::nullopt;
  return *parsed;
}

}  // namespace

MiniSettings load_mini_settings() {
  // Read, missing and unreadable files all end in usable settings, so the result does not tell
  // which it was. setup_mini_window asks about the unreadable case separately.
  return read_file(mini_file(), kSettingsMost)
      .match([](std::string_view bytes) { return mini_settings_of(bytes).value_or(MiniSettings{}); },
             [] { return MiniSettings{}; }, [](std::string) { return MiniSettings{}; });
}

Status write_mini_settings(const MiniSettings& s) {
  // A file that is there but cannot be read is not written over; a damaged
  // one is moved aside first.
  auto read = read_for_rewrite(mini_file(), "display", kSettingsMost);
  if (!read) return std::move(read).take_error();
  // An absent file leaves the inner optional empty and skips this step. The clock is held at 0 or
  // above so the suffix stays a plain number, as in ".bad-1700000000". If the move fails, nothing
  // is written and the damaged file stays.
  if (*read && !mini_settings_of(**read) &&
      !move_aside(mini_file(), ".bad-" + std::to_string(std::max<int64_t>(now_unix(), 0))))
    return unreadable_not_saved();
  WriteOptions options;
  // The new text goes to a temporary file first and then takes the real name, so a reader meets
  // the old settings or the new ones, not half of each.
  options.temp_name = std::string(kMiniWindowFile) + ".tmp";
  if (!ensure_owner_only_dir(app_home_dir()) || !write_file_atomic(mini_file(), write_record(s), options))
    return mini_failed();
  return {};
}

// Only the fields named here reach the page. The time zone, the open flag and the position stay on
// this side.
BOOST_DESCRIBE_STRUCT(MiniSettingsView, (),
                      (size, on_top, snap, mask, capture_guard, sound, os_notify, need, locale, os_notify_supported))
const RecordForm<MiniSettingsView>& record_form(Tag<MiniSettingsView>) {
  using V = MiniSettingsView;
  static const RecordForm<V> form = described_form<V>("MiniSettingsView");
  return form;
}

MiniSettingsView mini_settings_view(const MiniSettings& s, bool os_notify_supported) {
  // Filled by position, with several bools side by side: swapping two of them or reordering the
  // struct still compiles but sends wrong values.
  return MiniSettingsView{s.size, s.on_top, s.snap, s.mask, s.capture_guard, s.sound, s.os_notify, s.need, s.locale,
                          os_notify_supported};
}

bool os_notify_supported(Shell& app) { return app.capabilities().notifications.value_or(true); }

BOOST_DESCRIBE_STRUCT(MiniSetAnswer, (), (settings))
const RecordForm<MiniSetAnswer>& record_form(Tag<MiniSetAnswer>) {
  static const RecordForm<MiniSetAnswer> form = described_form<MiniSetAnswer>("MiniSetAnswer");
  return form;
}

// Returns a copy, so callers edit it freely and hand it to save_mini_settings. Do not call this
// while holding prefs_mu, which it locks itself. Before setup there is no shared copy and the file
// is read each time.
MiniSettings mini_prefs(Shell& app) {
  auto mini = app.state().get<Mini>();
  if (!mini) return load_mini_settings();
  std::lock_guard lock(mini->prefs_mu);
  // A file unread at start is taken up once it reads, so no change starts
  // from the defaults and writes them over it.
  if (mini->prefs_unread.load()) {
    FileRead read = read_file(mini_file(), kSettingsMost);
    // A file that has since disappeared also counts as settled: the flag clears and the settings
    // in memory stay. The same holds for one that reads but is invalid.
    if (!read.unreadable()) {
      mini->prefs_unread.store(false);
      std::move(read).match(
          [&](std::string bytes) {
            if (auto stored = mini_settings_of(bytes)) mini->prefs = *stored;
          },
          [] {}, [](std::string) {});
    }
  }
  return mini->prefs;
}

Status save_mini_settings(Shell& app, const MiniSettings& s) {
  // The file comes first, so a failed write leaves the shared copy as it was and the two do not
  // drift apart.
  if (Status written = write_mini_settings(s); !written) return written;
  if (auto mini = app.state().get<Mini>()) {
    mini->prefs_file.store(true);
    std::lock_guard lock(mini->prefs_mu);
    mini->prefs = s;
  }
  return {};
}

bool mini_window_visible(Shell& app) {
  auto w = app.window(kMiniWindow);
  return w && w->visible;
}

Result<std::pair<int, int>> place_mini_window(Shell& app, int x, int y) {
  auto st = app.window_state(kMiniWindow);
  if (!st) return mini_failed();
  const std::vector<assistant::WorkArea> areas = assistant::monitor_work_areas(app);
  std::pair<int, int> at{x, y};
  // With no known work area the requested place is used as given. Negative sizes are raised to 0
  // before the unsigned cast, which would otherwise turn them into huge ones.
  if (!areas.empty())
    at = assistant::clamp_to_work_area(x, y, static_cast<unsigned>(std::max(st->outer_size.width, 0)),
                                       static_cast<unsigned>(std::max(st->outer_size.height, 0)), areas);
  // The final false marks physical pixels, where sizes elsewhere pass true for logical ones. An
  // unsupported move keeps its own error so that show_mini_window can tell it from a real failure
  // and carry on.
  if (Status moved = app.set_position(kMiniWindow, WindowPosition{double(at.first), double(at.second), false}); !moved)
    return is_unsupported(moved) ? std::move(moved).take_error() : mini_failed();
  return at;
}

Status show_mini_window(Shell& app) {
  MiniSettings s = mini_prefs(app);
  const auto [w, h] = mini_size(s.size);
  // Created only once; later calls reuse the hidden window, which is why its size is set again
  // below.
  if (!app.window(kMiniWindow)) {
    WindowSpec spec;
    spec.label = std::string(kMiniWindow);
    spec.url = "mini.html";
    spec.title = s.locale == "en" ? "Quillstone mini" : "퀼스톤 미니";
    spec.width = static_cast<int>(w);
    spec.height = static_cast<int>(h);
    spec.decorations = false;
    spec.resizable = false;
    spec.skip_taskbar = true;
    // Stays hidden until it has been sized and placed, so it does not flash up somewhere else.
    spec.visible = false;
    spec.focus = false;
    spec.always_on_top = s.on_top;
    spec.content_protected = s.capture_guard;
    if (!app.create_window(spec)) return mini_failed();
    app.set_window_handler(kMiniWindow, on_mini_window_event);
  }
  (void)app.set_size(kMiniWindow, WindowSize{w, h, true});
  // The default place is the top right of the first work area, 24 logical pixels from the right
  // and 48 from the top. For size "m" at scale 1.5 on an area 1920 wide starting at 0, x is 1920 -
  // 324 * 1.5 = 1434 and y is 72.
  int x = 0, y = 0;
  if (const auto areas = assistant::monitor_work_areas(app); !areas.empty()) {
    auto st = app.window_state(kMiniWindow);
    const double f = st && st->scale > 0 ? st->scale : 1.0;
    x = areas.front().x + static_cast<int>(areas.front().width) - truncate_i32((w + 24) * f);
    y = areas.front().y + truncate_i32(48 * f);
  }
  // Each saved coordinate replaces its default on its own.
  if (s.x) x = *s.x;
  if (s.y) y = *s.y;
  // Where the compositor places windows itself, it places this one; the
  // saved place stays for a session that can use it.
  if (auto placed = place_mini_window(app, x, y)) {
    // The place after clamping is what gets saved, so a position from a monitor now gone is
    // corrected for good.
    s.x = placed->first;
    s.y = placed->second;
  } else if (!is_unsupported(placed)) {
    return placed.error();
  }
  // Saved before the window appears: if the write fails, the call ends without showing it.
  s.open = true;
  if (Status saved = save_mini_settings(app, s); !saved) return saved;
  if (!app.show_window(kMiniWindow)) return mini_failed();
  refresh_mini_menu(app);
  standby_refresh(app);
  send_mini_snapshot(app);
  return {};
}

Status hide_mini_window(Shell& app) {
  // A window never created is no error; `open` is still stored as false. If hiding fails, the
  // stored flag stays as it was.
  if (app.window(kMiniWindow) && !app.hide_window(kMiniWindow)) return mini_failed();
  MiniSettings s = mini_prefs(app);
  s.open = false;
  if (Status saved = save_mini_settings(app, s); !saved) return saved;
  refresh_mini_menu(app);
  return {};
}

Result<MiniSetAnswer> mini_set(Shell& app, const MiniPrefs& prefs) {
  // Kept unchanged beside the edited copy, to see which protections would be dropped and which
  // window properties need a call.
  const MiniSettings cur = mini_prefs(app);
  MiniSettings s = cur;
  if (prefs.size) s.size = *prefs.size;
  if (prefs.on_top) s.on_top = *prefs.on_top;
  if (prefs.mask) s.mask = *prefs.mask;
  if (prefs.capture_guard) s.capture_guard = *prefs.capture_guard;
  if (prefs.sound) s.sound = *prefs.sound;
  if (prefs.os_notify) s.os_notify = *prefs.os_notify;
  if (prefs.need) s.need = *prefs.need;
  if (prefs.tz) s.tz = *prefs.tz;
  if (prefs.locale) s.locale = mini_locale(*prefs.locale);
  if (prefs.snap) s.snap = *prefs.snap;
  // Checked as a whole after merging, so one bad value rejects the request and none of its other
  // changes are kept.
  if (!mini_settings_valid(s)) return mini_failed();
  // While locked, neither protection may be turned off.
  if (app_lock_is_locked() && ((cur.mask && !s.mask) || (cur.capture_guard && !s.capture_guard))) {
    refresh_mini_menu(app);  // the marks back to the stored values
    return fail(std::string(kMiniLockedText));
  }
  if (Status saved = save_mini_settings(app, s); !saved) return saved.error();
  // Without a window there is nothing to adjust: show_mini_window applies the saved values when it
  // creates one.
  if (app.window(kMiniWindow)) {
    if (cur.on_top != s.on_top) (void)app.set_always_on_top(kMiniWindow, s.on_top);
    if (cur.capture_guard != s.capture_guard)
      (void)app.window_do(kMiniWindow, window_op::SetContentProtected{s.capture_guard});
    if (cur.size != s.size) {
      const auto [w, h] = mini_size(s.size);
      (void)app.set_size(kMiniWindow, WindowSize{w, h, true});
      // A larger size can push the window past the edge, for example going from "xs" at 160 by 40
      // to "l" at 360 by 260, so its current place is clamped again.
      if (auto st = app.window_state(kMiniWindow))
        (void)place_mini_window(app, st->outer_position.x, st->outer_position.y);
    }
  }
  refresh_mini_menu(app);
  standby_refresh(app);
  send_mini_snapshot(app);
  return MiniSetAnswer{mini_settings_view(s, os_notify_supported(app))};
}

void update_tray_badge(Shell& app, std::uint64_t count) {
  const bool en = mini_prefs(app).locale == "en";
  if (!app.tray_exists(assistant::kCompanionTray)) return;
  // The title is written here only in "alerts" mode; refresh_tray_part in the standby code writes
  // it in the other modes, so the two do not overwrite each other. A count of 150 shows as 99 in
  // the title but in full in the tooltip.
  if (current_display_settings(app).tray_text == "alerts")
    (void)app.tray_set_title(assistant::kCompanionTray, count == 0 ? std::string() : std::to_string(std::min<std::uint64_t>(count, 99)));
  std::string tip = en ? "Quillstone · Tavik" : "퀼스톤 · 타빅";
  if (count > 0) tip += en ? " · " + std::to_string(count) + " new" : " · 새 소식 " + std::to_string(count);
  (void)app.tray_set_tooltip(assistant::kCompanionTray, tip);
}

void refresh_tray_badge(Shell& app) {
  auto mini = app.state().get<Mini>();
  auto unseen = [&mini]() -> std::uint64_t {
    if (!mini) return 0;
    std::lock_guard lock(mini->watch_mu);
    return mini->unseen;
  };
  std::uint64_t shown = unseen();
  // Stops after three draws so that a count that keeps changing cannot hold the caller here. If 2
  // was drawn and 3 is read back, 3 is drawn and a matching read ends the loop.
  for (int tries = 0; tries < 3; ++tries) {
    update_tray_badge(app, shown);
    const std::uint64_t now = unseen();
    if (now == shown) return;
    shown = now;
  }
}

void mini_seen(Shell& app) {
  if (auto mini = app.state().get<Mini>()) {
    // Released before the refresh below, which locks watch_mu again and would otherwise deadlock.
    std::lock_guard lock(mini->watch_mu);
    mini->unseen = 0;
  }
  refresh_tray_badge(app);
  standby_refresh(app);
  send_mini_snapshot(app);
}

Shell* mini_app_handle() {
  const std::optional<MiniHandle> handle = mini_handle_slot().get();
  // Gives null once the mini state is gone, so callers have to check the result.
  return handle && !handle->alive.expired() ? handle->app : nullptr;
}

void setup_mini_window(Shell& app) {
  auto mini = std::make_shared<Mini>();
  mini->prefs = load_mini_settings();
  // load_mini_settings hides why it fell back to defaults, so the file is read again for this
  // flag; mini_prefs uses it to retry later.
  mini->prefs_unread.store(read_file(mini_file(), kSettingsMost).unreadable());
  std::error_code ec;
  mini->prefs_file.store(fs::exists(mini_file(), ec));
  // If the shell does not take this state, no handle is published and neither watcher nor window
  // is started from it.
  if (!app.state().manage(mini)) return;
  mini_handle_slot().put(MiniHandle{&app, mini});
  start_mini_watch(app);
  // The result is dropped, so a window that cannot be shown does not stop the set-up.
  if (mini->prefs.open) (void)show_mini_window(app);
}

}  // namespace qs::display
