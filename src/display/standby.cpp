/*
 * Runs the standby screen and keeps the tray's summary current. Entering checks the wallet pass,
 * engages the app lock and opens a fullscreen window; leaving destroys that window and applies the
 * display mode again. standby_refresh takes one snapshot and hands it to the standby window, the
 * locked main window and the tray, so they agree. Tray changes run under the display mode's tray
 * lock and are posted for later when it is taken.
 */
#include "display/standby.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "companion/companion_window.h"
#include "display/display_mode.h"
#include "display/mini_window.h"
#include "keystore/app_lock.h"
#include "keystore/app_unlock.h"

namespace qs::display {

namespace {

// Top to bottom as they stand in the menu. The empty last id marks the separator that sets the
// summary off from the rest.
constexpr std::array<std::string_view, 4> kSummaryIds = {"dm-sum-status", "dm-sum-balance", "dm-sum-alerts", ""};

struct StateWord {
  std::string_view state, en, ko;
};
constexpr std::array<StateWord, 6> kStateWords = {{
    {"ok", "Node OK", "노드 정상"},
    {"syncing", "Catching up", "따라잡는 중"},
    {"stalled", "Sync stalled", "동기화 멈춤"},
    {"rescanning", "Restoring wallet", "지갑 되살리는 중"},
    {"down", "Node not responding", "노드 응답 없음"},
    {"disconnected", "Disconnected", "연결 끊김"},
}};

std::string_view state_word(std::string_view state, bool en) {
  for (const StateWord& w : kStateWords)
    if (w.state == state) return en ? w.en : w.ko;
  // Reached by "unknown" and by any state without a row in the table.
  return en ? "Checking node" : "노드 확인 중";
}

std::string_view status_symbol(std::string_view status) {
  if (status == "ok") return "●";
  if (status == "bad") return "▲";
  return "○";
}

Error standby_failed() { return fail(std::string(kDisplayModeFailed)); }

MenuEntry summary_entry(std::size_t i) {
  MenuEntry e;
  if (kSummaryIds[i].empty()) {
    e.kind = MenuEntry::Kind::separator;
    // The separator gets an id of its own because the removal in refresh_tray_part goes by id.
    e.id = "dm-sum-sep";
  } else {
    e.id = std::string(kSummaryIds[i]);
    // Disabled because the line only informs and has no action.
    e.enabled = false;
  }
  return e;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(StandbySettings, (), (dim_from, dim_to, shift, locale))
const RecordForm<StandbySettings>& record_form(Tag<StandbySettings>) {
  using S = StandbySettings;
  static const RecordForm<S> form = described_form<S>("StandbySettings");
  return form;
}

BOOST_DESCRIBE_STRUCT(StandbyState, (), (snapshot, settings))
const RecordForm<StandbyState>& record_form(Tag<StandbyState>) {
  using S = StandbyState;
  static const RecordForm<S> form = described_form<S>("StandbyState");
  return form;
}

StandbyState standby_state(Shell& app) {
  const DisplaySettings s = current_display_settings(app);
  StandbyState out;
  out.settings = {s.dim_from, s.dim_to, s.shift, s.locale};
  out.snapshot = mini_snapshot(app);
  return out;
}

// Cuts the decimal text to two places without rounding and drops trailing zeros: "12.3456" gives
// "12.34", "5.10" gives "5.1" and "0.009" gives "0". Text without a point comes back unchanged.
std::string short_amount(std::string_view amount) {
  const std::size_t dot = amount.find('.');
  if (dot == std::string_view::npos) return std::string(amount);
  std::string frac(amount.substr(dot + 1, 2));
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  std::string out(amount.substr(0, dot));
  if (!frac.empty()) out += "." + frac;
  return out;
}

TraySummary tray_summary(const MiniSnapshot& snap, std::string_view tray_text, bool en) {
  TraySummary t;
  t.status = std::string(status_symbol(snap.status)) + " " + std::string(state_word(snap.node.state, en));
  // The peer count is left out while the node is down, even if the snapshot still carries one.
  if (snap.node.peers && snap.node.state != "down") {
    const std::string n = std::to_string(*snap.node.peers);
    t.status += en ? " · " + n + " peers" : " · 연결 " + n + "곳";
  }
  // A known balance with no confirmed amount is a masked one: the mask text takes its place and
  // the unit is dropped. An unknown balance gets the checking text instead.
  const std::string amount = snap.balance.confirmed ? short_amount(*snap.balance.confirmed) : std::string(kMaskText);
  const bool masked = !snap.balance.confirmed;
  const std::string unit = masked ? "" : " RVN";
  if (snap.balance.known)
    t.balance = (en ? "Balance " : "잔액 ") + amount + unit;
  else
    t.balance = en ? "Checking balance" : "잔액 확인 중";
  const std::string n = std::to_string(snap.unseen);
  if (snap.unseen > 0)
    t.alerts = en ? n + " new" : "새 소식 " + n;
  else
    t.alerts = en ? "No new alerts" : "새 소식 없음";
  // With "balance" chosen but no balance known yet, this falls through to the unseen count. When
  // neither branch applies the title stays unset, and refresh_tray_part writes it as empty.
  if (tray_text == "balance" && snap.balance.known)
    t.title = masked ? amount : amount + " RVN";
  else if (tray_text != "none" && snap.unseen > 0)
    t.title = std::to_string(std::min<std::uint64_t>(snap.unseen, 99));
  return t;
}

namespace {

// The tray's title and summary lines, and the summary in or out of the menu.
void refresh_tray_part(Shell& app, const std::shared_ptr<DisplayModeState>& st, const DisplaySettings& s,
                       const MiniSnapshot& snap) {
  // Does not wait for a busy tray part. The posted retry holds the shared state alive and takes
  // fresh settings and a fresh snapshot, so it does not draw outdated values.
  auto lock = tray_part_lock(app, *st);
  if (!lock.owns_lock()) {
    app.post([&app, st] { refresh_tray_part(app, st, current_display_settings(app), mini_snapshot(app)); });
    return;
  }
  if (!st->tray_items) return;
  const bool in_menu = s.mode != "window";
  const TraySummary t = tray_summary(snap, s.tray_text, s.locale == "en");
  // In "alerts" mode the title belongs to update_tray_badge and is left alone here.
  if (s.tray_text != "alerts") (void)app.tray_set_title(assistant::kCompanionTray, t.title.value_or(""));
  if (in_menu) {
    (void)app.menu_set_text(kSummaryIds[0], t.status);
    (void)app.menu_set_text(kSummaryIds[1], t.balance);
    (void)app.menu_set_text(kSummaryIds[2], t.alerts);
  }
  // The entries are inserted or removed only when the mode changes whether they belong in the
  // menu; otherwise the new texts above are enough.
  if (st->summary_in_menu == in_menu) return;
  for (std::size_t i = 0; i < kSummaryIds.size(); ++i) {
    // Removed from the top each time, so the next one stands at 0 again.
    MenuEntry e = summary_entry(i);
    // The text goes in with the entry, as the calls above ran before it was in the menu. The
    // separator at index 3 has none.
    if (in_menu && i < 3) e.text = i == 0 ? t.status : i == 1 ? t.balance : t.alerts;
    const Status done = in_menu ? app.menu_insert("", i, e) : app.menu_remove(e.id);
    if (!done) return;
  }
  // Recorded only after all the entries went through; a failure above returns with the old value.
  st->summary_in_menu = in_menu;
}

}  // namespace

void standby_refresh(Shell& app) {
  auto st = app.state().get<DisplayModeState>();
  // Nothing is refreshed until the display mode state exists.
  if (!st) return;
  const DisplaySettings s = current_display_settings(app);
  const MiniSnapshot snap = mini_snapshot(app);
  // The JSON is built only when a page will receive it: the standby window, or the main window
  // while the app is locked.
  if (app.window(kStandbyWindow) || keystore::app_lock_is_locked()) {
    const Json payload = record_json(snap);
    if (app.window(kStandbyWindow)) (void)app.emit_to(kStandbyWindow, "standby-snapshot", payload);
    if (keystore::app_lock_is_locked()) (void)app.emit_to(kMainWindow, "app-lock-snapshot", payload);
  }
  refresh_tray_part(app, st, s, snap);
}

Status open_standby_window(Shell& app) {
  (void)keystore::app_lock_engage("standby");
  // A second request brings the open window forward and does not build another.
  if (app.window(kStandbyWindow)) {
    (void)app.focus_window(kStandbyWindow);
    return {};
  }
  const DisplaySettings s = current_display_settings(app);
  const MiniSettings mini = mini_prefs(app);
  WindowSpec spec;
  spec.label = std::string(kStandbyWindow);
  spec.url = "standby.html";
  spec.title = std::string(s.locale == "en" ? kStandbyTitleEn : kStandbyTitleKo);
  spec.resizable = false;
  spec.skip_taskbar = true;
  // Hidden until it is placed, sized and fullscreen, so the steps in between are not seen.
  spec.visible = false;
  spec.focus = true;
  // Capture protection follows the mini window's setting; standby has none of its own.
  spec.content_protected = mini.capture_guard;
  if (!app.create_window(spec)) return standby_failed();

  // Prefers the monitor the main window is on, then the primary one. If neither is known, the
  // window goes fullscreen without being placed first.
  std::optional<MonitorInfo> monitor;
  if (app.window(kMainWindow))
    if (auto m = app.current_monitor(kMainWindow); m.ok()) monitor = *m;
  if (!monitor)
    if (auto m = app.primary_monitor(); m.ok()) monitor = *m;
  if (monitor) {
    // A window the owner cannot resize keeps its size through fullscreen
    // (X window managers and Wayland compositors alike): under X it is given
    // the monitor's size itself; where the compositor places and sizes
    // windows, it may size this one while it is fullscreen.
    const Status placed =
        app.set_position(kStandbyWindow, WindowPosition{double(monitor->bounds.x), double(monitor->bounds.y), false});
    // Monitor bounds are physical and the size below is logical, hence the division: 3840 wide at
    // scale 2 gives 1920. A scale of 0 or less counts as 1 to avoid dividing by it.
    const double scale = monitor->scale > 0 ? monitor->scale : 1.0;
    if (is_unsupported(placed))
      (void)app.window_do(kStandbyWindow, window_op::SetResizable{true});
    else
      (void)app.set_size(kStandbyWindow, WindowSize{monitor->bounds.width / scale, monitor->bounds.height / scale, true});
  }
  // A close request (Alt+F4) leaves standby the one way there is.
  app.set_window_handler(kStandbyWindow, [](Shell& a, const std::string&, WindowEvent& ev) {
    if (ev.kind != WindowEvent::Kind::close_requested) return;
    // The default close is stopped so that leave_standby does the destroying and also restores the
    // display mode.
    ev.prevent_close();
    (void)leave_standby(a);
  });
  (void)app.set_fullscreen(kStandbyWindow, true);
  if (!app.show_window(kStandbyWindow)) return standby_failed();
  (void)app.focus_window(kStandbyWindow);
  // Comes after creation because the refresh sends the snapshot only to a standby window that
  // exists.
  standby_refresh(app);
  return {};
}

Status enter_standby(Shell& app) {
  // Checked first, so a refusal returns before the app lock is engaged or a window is made.
  if (Status ok = keystore::require_wallet_pass_for_lock(); !ok) return ok;
  return open_standby_window(app);
}

Status leave_standby(Shell& app) {
  // Destroyed, not hidden: open_standby_window only focuses a window it finds, so a leftover one
  // would miss a changed monitor or capture setting.
  if (app.window(kStandbyWindow)) (void)app.destroy_window(kStandbyWindow);
  return apply_display_mode(app, current_display_settings(app));
}

void standby_from_tray(Shell& app) {
  const Status entered = enter_standby(app);
  if (entered) return;
  // The tray has no page of its own to show the refusal, so the main window is brought up before
  // the message goes out.
  if (app.window(kMainWindow)) {
    (void)app.show_window(kMainWindow);
    (void)app.focus_window(kMainWindow);
  }
  app.emit_all("app-lock-refused", Json(entered.message()));
  // Puts the menu's marks back to the stored mode, since standby was not entered.
  refresh_display_marks(app, current_display_settings(app));
}

}  // namespace qs::display
