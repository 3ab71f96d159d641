/*
 * Shows, hides, sizes and places the companion window and keeps it out of the way of the main
 * window. Most paths end in companion_show_window or companion_hide_window, which also switch the
 * pointer watch and tell the pages. Settings, layout, bubble flag and message live in the shared
 * Resident, under separate mutexes held for short copies and let go before the shell is called. A
 * generation number links a call to its delayed fallback, so a later call or hide cancels the
 * earlier one. A separate thread keeps the clickable area in step with the window's size while the
 * companion is on.
 */
#include "companion/companion_window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "app_config/description.h"
#include "base/never_destroyed.h"
#include "runtime/runtime.h"

namespace qs::assistant {

namespace {

// Written by compare-and-exchange from null, so the first handle stays until it is cleared.
std::atomic<Shell*> g_app{nullptr};
std::mutex g_timer_mu;
// Never destroyed: the companion's timer task may still read it as the process ends.
CompanionTimerHook& timer_hook_slot() {
  static NeverDestroyed<CompanionTimerHook> value;
  return *value;
}

// These scripts run in the main window's page as it is created. Storage access can throw in a
// page, hence the try; "1" in the second key means the greeting is off, "0" that it is on.
constexpr std::string_view kStartSeenScript = "try { sessionStorage.setItem('qs-tavik-start-seen','1'); } catch {}";
constexpr std::string_view kGreetingOffScript = "try { localStorage.setItem('qs-tavik-start-off','1'); } catch {}";
constexpr std::string_view kGreetingOnScript = "try { localStorage.setItem('qs-tavik-start-off','0'); } catch {}";

Error companion_failed() { return fail(std::string(kCompanionFailed)); }

// Empty until companion_setup has put the state in place, so the result is tested before use.
std::shared_ptr<Resident> resident_of(Shell& app) { return app.state().get<Resident>(); }

// The flag changes under the mutex that the pointer thread waits with, so the change cannot slip
// between its test and its sleep and leave it waiting.
void set_pointer_watch(Shell& app, bool on) {
  if (auto w = app.state().get<PointerWatch>()) {
    {
      std::lock_guard lock(w->mu);
      w->on = on;
    }
    w->cv.notify_all();
  }
}

bool companion_visible(Shell& app) {
  auto w = app.window(kCompanionWindow);
  return w && w->visible;
}

RgbaImage tray_picture(std::vector<std::uint8_t> pixels) { return RgbaImage{32, 32, std::move(pixels)}; }

// Also puts the plain tray picture back, which clears the notice dot. Failing to unminimize is
// ignored, but a window that cannot be shown or focused is a failure.
Status bring_main_window_forward(Shell& app) {
  if (Status hidden = companion_hide_window(app); !hidden) return hidden;
  if (app.tray_exists(kCompanionTray)) (void)app.tray_set_icon(kCompanionTray, tray_picture(companion_icon_rgba()));
  if (!app.show_window(kMainWindow)) return companion_failed();
  (void)app.window_do(kMainWindow, window_op::Unminimize{});
  if (!app.focus_window(kMainWindow)) return companion_failed();
  return {};
}

}  // namespace

void set_companion_timer_for_tests(CompanionTimerHook hook) {
  std::lock_guard lock(g_timer_mu);
  timer_hook_slot() = std::move(hook);
}
CompanionTimerHook companion_timer_hook() {
  std::lock_guard lock(g_timer_mu);
  return timer_hook_slot();
}

Shell* companion_app_handle() { return g_app.load(); }
void set_companion_app_handle(Shell* app) {
  Shell* none = nullptr;
  g_app.compare_exchange_strong(none, app);
}
void clear_companion_app_handle_for_tests() { g_app.store(nullptr); }

// Hands out a copy, so a caller can change it freely without touching the live record. It takes
// settings_mu itself and must be called before locking that mutex.
Settings companion_resident_snapshot(Shell& app) {
  auto r = resident_of(app);
  if (!r) return companion_settings_default();
  std::lock_guard lock(r->settings_mu);
  return r->settings;
}

Platform companion_platform_now(Shell& app) {
  auto r = resident_of(app);
  const bool session = r && r->session_simple.load();
  return companion_platform(session || companion_resident_snapshot(app).simple_window);
}

std::vector<WorkArea> monitor_work_areas(Shell& app) {
  std::vector<WorkArea> out;
  // A negative size becomes 0 before the cast; as an unsigned number it would turn into a huge
  // area.
  for (const Rect& r : app.work_areas())
    out.push_back(
        WorkArea{r.x, r.y, static_cast<unsigned>(std::max(r.width, 0)), static_cast<unsigned>(std::max(r.height, 0))});
  return out;
}

// Resizes the window around the bird: the bird's place on the screen is worked out from the old
// layout, and bubble_layout derives the new window from it. A failed resize returns before the
// stored layout or the bubble flag changes.
Status companion_set_bubble(Shell& app, bool open, double height) {
  if (!app.window(kCompanionWindow)) return companion_failed();
  auto r = resident_of(app);
  if (!r) return companion_failed();
  const Settings s = companion_resident_snapshot(app);
  auto state = app.window_state(kCompanionWindow);
  const double scale = state && state->scale > 0 ? state->scale : 1.0;
  auto monitor = app.current_monitor(kCompanionWindow);
  if (!monitor || !*monitor) return companion_failed();
  if (!state) return companion_failed();
  double bird_left = 0, bird_top = 0;
  {
    std::lock_guard lock(r->layout_mu);
    bird_left = r->layout.bird_left;
    bird_top = r->layout.bird_top;
  }
  const Rect& m = (*monitor)->bounds;
  // The shell reports physical pixels and the layout uses logical ones. A monitor 600 pixels wide
  // at scale 2 is 300 here, too narrow for the bubble's 304.
  const double mx = m.x / scale, my = m.y / scale, mw = m.width / scale, mh = m.height / scale;
  if (open && (mw < 304 || mh < 400)) {
    // Too small for a bubble: the main window takes the conversation.
    if (Status opened = open_main_window(app); !opened) return opened;
    // A failure even though the main window opened: it stops companion_show_window from going on
    // to show the companion as well.
    return companion_failed();
  }
  // Window corner plus the bird's offset inside the window: an outer x of 3000 at scale 2 with
  // bird_left 70 gives 1570.
  const double a = state->outer_position.x / scale + bird_left;
  const double b = state->outer_position.y / scale + bird_top;
  const Layout l = bubble_layout(mx, my, mw, mh, a, b, s.size, open, height);
  if (!app.set_size(kCompanionWindow, WindowSize{l.width, l.height, true})) return companion_failed();
  // Where the compositor places windows itself, the bubble only grows.
  if (Status moved = app.set_position(kCompanionWindow, WindowPosition{l.x, l.y, true});
      !moved && !is_unsupported(moved))
    return companion_failed();
  {
    std::lock_guard lock(r->layout_mu);
    r->layout = l;
  }
  {
    std::lock_guard lock(r->bubble_mu);
    r->bubble = open;
  }
  // An open bubble takes the pointer at once: its buttons must not wait for
  // the pointer thread's next round to stop letting clicks through.
  if (open) (void)app.set_input_region(kCompanionWindow, std::nullopt);
  app.emit_all("companion-layout", layout_json(l));
  app.emit_all("companion-bubble", open);
  return {};
}

// Brings an existing main window forward or builds it from the app description, whose first window
// must carry the main label. The companion is hidden in both cases once the window is there.
Status open_main_window(Shell& app) {
  if (app.window(kMainWindow)) return bring_main_window_forward(app);
  auto desc = app.state().get<app_config::AppDescription>();
  if (!desc || desc->windows.empty() || desc->windows.front().label != kMainWindow) return companion_failed();
  const app_config::WindowConfig& w = desc->windows.front();
  WindowSpec spec;
  spec.label = w.label;
  spec.url = w.url;
  spec.title = w.title;
  spec.width = w.width;
  spec.height = w.height;
  spec.min_width = w.min_width;
  spec.min_height = w.min_height;
  spec.visible = true;
  auto r = resident_of(app);
  const Settings s = companion_resident_snapshot(app);
  // The start counts as seen when the main window was opened before in this run or when the
  // program started resident. main_opened is set after a successful creation, so a failed attempt
  // does not count.
  if ((r && r->main_opened.load()) || s.resident_start) spec.init_scripts.emplace_back(kStartSeenScript);
  // Without a saved file the settings are mere defaults, and the page's own stored choice is left
  // as it is.
  if (companion_settings_saved()) spec.init_scripts.emplace_back(s.greeting ? kGreetingOnScript : kGreetingOffScript);
  if (Status made = app.create_window(spec); !made) return made;
  if (r) r->main_opened.store(true);
  app.set_window_handler(kMainWindow, main_window_events);
  if (auto m = app.current_monitor(kMainWindow); m && *m && (*m)->scale > 0) {
    const double scale = (*m)->scale;
    (void)app.set_size(kMainWindow, WindowSize{std::min((*m)->bounds.width / scale, 1120.0),
                                               std::min((*m)->bounds.height / scale, 780.0), true});
    (void)app.center_window(kMainWindow);
  }
  return bring_main_window_forward(app);
}

// A main window that is visible but lacks the focus does not count, so the companion may appear
// beside it.
bool main_window_showing(Shell& app) {
  if (!app.window(kMainWindow)) return false;
  auto st = app.window_state(kMainWindow);
  return st && st->focused && !st->minimized;
}

// Takes and returns physical pixels, as the false in WindowPosition says; companion_set_bubble
// passes logical ones with true. The returned pair is the clamped point, which may differ from the
// one asked for.
Result<std::pair<int, int>> companion_place_at(Shell& app, int x, int y) {
  auto st = app.window_state(kCompanionWindow);
  if (!st) return companion_failed();
  const auto [cx, cy] =
      clamp_to_work_area(x, y, static_cast<unsigned>(std::max(st->outer_size.width, 0)),
                         static_cast<unsigned>(std::max(st->outer_size.height, 0)), monitor_work_areas(app));
  if (!app.set_position(kCompanionWindow, WindowPosition{double(cx), double(cy), false})) return companion_failed();
  return std::pair<int, int>{cx, cy};
}

// Raising the generation makes a pending fallback step do nothing. A missing window is a success,
// because companion_setup may open the main window, which hides the companion, before the
// companion has been made.
Status companion_hide_window(Shell& app) {
  if (auto r = resident_of(app)) {
    r->hold.store(false);
    r->generation.fetch_add(1);
  }
  set_pointer_watch(app, false);
  if (!app.window(kCompanionWindow)) return {};
  app.emit_all("companion-visible", false);
  if (!app.hide_window(kCompanionWindow)) return companion_failed();
  return {};
}

// With the main window in front the companion hides instead, and a call is passed to that window's
// chat. Otherwise a call opens the bubble, takes the focus and starts the countdown to the
// fallback, while a plain showing keeps the bubble closed and does neither.
Status companion_show_window(Shell& app, bool as_call) {
  if (main_window_showing(app)) {
    if (as_call) (void)app.emit_to(kMainWindow, "companion-chat", nullptr);
    return companion_hide_window(app);
  }
  set_pointer_watch(app, true);
  (void)app.set_input_region(kCompanionWindow, std::nullopt);
  if (!app.window(kCompanionWindow)) return companion_failed();
  if (as_call) {
    if (auto r = resident_of(app)) {
      std::lock_guard lock(r->message_mu);
      // Kept in the state as well as emitted, since the companion's page may not be loaded yet
      // when the event goes out.
      r->message = "call";
    }
    if (Status opened = companion_set_bubble(app, true, 220.0); !opened) return opened;
    app.emit_all("companion-notice", "call");
    if (app.tray_exists(kCompanionTray)) (void)app.tray_set_icon(kCompanionTray, tray_picture(companion_icon_rgba()));
  } else if (Status closed = companion_set_bubble(app, false, 140.0); !closed) {
    return closed;
  }
  if (!app.show_window(kCompanionWindow)) return companion_failed();
  if (as_call) {
    (void)app.focus_window(kCompanionWindow);
    companion_bump_generation(app);
  }
  app.emit_all("companion-visible", true);
  return {};
}

void companion_bump_generation(Shell& app) {
  auto r = resident_of(app);
  if (!r) return;
  // fetch_add returns the old value, so the sum is this call's own number. From 7 it becomes 8; if
  // a hide or another call makes it 9 within the 12 seconds, the step carrying 8 finds a mismatch
  // and stops.
  const std::uint64_t g = r->generation.fetch_add(1) + 1;
  if (auto hook = companion_timer_hook()) {
    hook(g);
    return;
  }
  // Captures a ShellRef, not the Shell, because the program may be ending when the delay runs out.
  // The work is then posted to the loop, where window calls belong.
  rt_after(std::chrono::seconds(12), [ref = app.ref(), g] {
    const ShellRef::Held shell = ref.held();
    if (!shell || !resident_of(*shell)) return;
    // Posted work runs on the loop while the shell is there.
    Shell* app = &*shell;
    app->post([app, g] { companion_fallback_step(*app, g); });
  });
}

// The quiet end of a call: the companion hides, or, when it is set to stay visible and the main
// window is not in front, just closes its bubble.
void companion_fallback_step(Shell& app, std::uint64_t generation_then) {
  auto r = resident_of(app);
  if (!r || r->generation.load() != generation_then) return;
  if (!companion_resident_snapshot(app).always_visible) {
    (void)companion_hide_window(app);
  } else if (main_window_showing(app)) {
    (void)companion_hide_window(app);
  } else {
    (void)companion_set_bubble(app, false, 140.0);
  }
}

void companion_window_events(Shell& app, const std::string& label, WindowEvent& event) {
  if (label != kCompanionWindow) return;
  auto r = resident_of(app);
  switch (event.kind) {
    case WindowEvent::Kind::moved: {
      const int x = event.position.x, y = event.position.y;
      int cx = x, cy = y;
      // Without a window state the point stays as reported and is not corrected.
      if (auto st = app.window_state(kCompanionWindow)) {
        std::tie(cx, cy) =
            clamp_to_work_area(x, y, static_cast<unsigned>(std::max(st->outer_size.width, 0)),
                               static_cast<unsigned>(std::max(st->outer_size.height, 0)), monitor_work_areas(app));
      }
      if ((cx != x || cy != y) && companion_platform_now(app).movable)
        (void)app.set_position(kCompanionWindow, WindowPosition{double(cx), double(cy), false});
      if (!r) return;
      bool bubble = false;
      {
        std::lock_guard lock(r->bubble_mu);
        bubble = r->bubble;
      }
      // With an open bubble the window's corner belongs to the larger layout, so it must not be
      // remembered as the resting place.
      if (bubble) return;
      std::lock_guard lock(r->settings_mu);
      // Changes memory only; the file is written when the window loses the focus or is asked to
      // close.
      r->settings.x = cx;
      r->settings.y = cy;
      return;
    }
    case WindowEvent::Kind::close_requested:
      (void)companion_settings_save(companion_resident_snapshot(app));
      event.prevent_close();
      // Closing never destroys the companion. With a tray it can be called back from there;
      // without one the main window takes its place.
      if (app.tray_exists(kCompanionTray))
        (void)companion_hide_window(app);
      else
        (void)open_main_window(app);
      return;
    case WindowEvent::Kind::unfocused: (void)companion_settings_save(companion_resident_snapshot(app)); [[fallthrough]];
    case WindowEvent::Kind::focused:
      (void)app.emit_to(kCompanionWindow, "companion-visible", companion_visible(app));
      return;
    default: return;
  }
}

void main_window_events(Shell& app, const std::string& label, WindowEvent& event) {
  if (label != kMainWindow) return;
  switch (event.kind) {
    // Minimizing changes the answer of main_window_showing, so resizes are looked at together with
    // focus changes.
    case WindowEvent::Kind::focused:
    case WindowEvent::Kind::unfocused:
    case WindowEvent::Kind::resized:
      if (main_window_showing(app))
        (void)companion_hide_window(app);
      else if (companion_resident_snapshot(app).always_visible && !companion_visible(app))
        // An open call keeps its bubble: only a hidden companion comes back.
        (void)companion_show_window(app, false);
      return;
    case WindowEvent::Kind::destroyed:
      if (companion_resident_snapshot(app).always_visible)
        (void)companion_show_window(app, false);
      else
        (void)companion_hide_window(app);
      return;
    default: return;
  }
}

// An empty optional means the whole window takes the pointer, as for an open bubble or a framed
// window. The negated comparisons also catch a size that is not a number.
std::optional<std::vector<Rect>> companion_input_region(double width, double height, bool whole_window) {
  if (whole_window || !(width > 0) || !(height > 0)) return std::nullopt;
  // The ellipse centred at (0.5 w, 0.53 h) with half-axes 0.46 w and 0.49 h,
  // one rectangle per row of pixels.
  std::vector<Rect> rows;
  const double cx = 0.5 * width, cy = 0.53 * height, rx = 0.46 * width, ry = 0.49 * height;
  const int h = static_cast<int>(std::ceil(height));
  for (int y = 0; y < h; ++y) {
    // Tested at the middle of the pixel row. At 160 x 160 the centre is 84.8 and the half-height
    // 78.4, so rows 0 to 5 fall outside and row 84 spans x from 6 to 154. The ellipse reaches
    // below the window, where the loop cuts it off.
    const double v = (y + 0.5 - cy) / ry;
    if (v * v > 1) continue;
    const double half = rx * std::sqrt(1 - v * v);
    const int left = static_cast<int>(std::floor(cx - half)), right = static_cast<int>(std::ceil(cx + half));
    // Neighbouring rows with the same left edge and width grow one rectangle, which keeps the list
    // short without changing the area.
    if (!rows.empty() && rows.back().x == left && rows.back().width == right - left &&
        rows.back().y + rows.back().height == y) {
      ++rows.back().height;
      continue;
    }
    rows.push_back(Rect{left, y, right - left, 1});
  }
  return rows;
}

// Sleeps while the watch is off; while it is on, it sets the input region about twice a second. It
// ends for good when the watch is stopped or when the shell or the companion window is gone.
void companion_pointer_thread(ShellRef ref, std::shared_ptr<PointerWatch> watch) {
  for (;;) {
    {
      std::unique_lock lock(watch->mu);
      watch->cv.wait(lock, [&] { return watch->on || watch->stopped; });
      if (watch->stopped) return;
    }
    {
      // Let go before the wait below.
      const ShellRef::Held app = ref.held();
      if (!app || !app->window(kCompanionWindow)) return;
      if (auto st = app->window_state(kCompanionWindow); st && st->scale > 0) {
        auto r = resident_of(*app);
        bool bubble = false;
        if (r) {
          std::lock_guard lock(r->bubble_mu);
          bubble = r->bubble;
        }
        const bool whole = bubble || companion_platform_now(*app).decorated;
        (void)app->set_input_region(kCompanionWindow, companion_input_region(st->inner_size.width / st->scale,
                                                                             st->inner_size.height / st->scale, whole));
      }
    }
    std::unique_lock lock(watch->mu);
    // The flags are tested again under the lock, so a switch made during the round is not slept
    // through. Waking early does no harm: the loop starts over and checks them anew.
    if (watch->on && !watch->stopped) watch->cv.wait_for(lock, std::chrono::milliseconds(500));
  }
}

// Asks the thread to end and does not wait for it; the thread is detached and may still be
// finishing a round.
void companion_stop_pointer_watch(Shell& app) {
  if (auto w = app.state().get<PointerWatch>()) {
    {
      std::lock_guard lock(w->mu);
      w->stopped = true;
    }
    w->cv.notify_all();
  }
}

}  // namespace qs::assistant
