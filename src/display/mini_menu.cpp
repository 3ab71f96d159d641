/*
 * Builds the mini window's tray submenu, carries out its clicks and snaps the window to a screen
 * edge after a drag. A click either changes a setting through mini_set or acts on the window
 * itself. Moves are numbered by a shared counter: mini_moved takes the next number and starts a
 * delay, and snap_after_move compares that number with the counter when the delay ends. Corner
 * placement and snapping both work from the monitors' work areas, with margins that grow with the
 * window's scale.
 */
#include "display/mini_menu.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "companion/companion_window.h"
#include "display/mini_window.h"
#include "platform/menu_items.h"
#include "runtime/runtime.h"

namespace qs::display {

namespace {

// A drag that reports moves 1 to 40 within 300 ms leaves only number 40 equal to this count, so it
// snaps once, at its end.
std::atomic<std::uint64_t> g_move_count{0};

// Shell state: the submenu exists and its marks are kept.
struct MiniMenuItems {};

std::string_view toggle_text(bool en, bool visible) {
  if (visible) return en ? "Hide mini window" : "미니 창 닫기";
  return en ? "Show mini window" : "미니 창 열기";
}

// A missing window state or a scale of zero or less counts as 1.0, so the distances derived from
// it don't vanish when the scale is unknown.
double scale_of(Shell& app) {
  auto st = app.window_state(kMiniWindow);
  return st && st->scale > 0 ? st->scale : 1.0;
}

}  // namespace

Result<MenuEntry> build_mini_menu(Shell& app) {
  const MiniSettings s = load_mini_settings();
  const bool en = s.locale == "en";
  MenuEntry corners;
  corners.kind = MenuEntry::Kind::submenu;
  corners.id = "mini-corner";
  corners.text = en ? "Move to corner" : "구석으로 보내기";
  corners.children = {menu_item("mini-corner-tr", en ? "Top right" : "오른쪽 위"),
                      menu_item("mini-corner-br", en ? "Bottom right" : "오른쪽 아래"),
                      menu_item("mini-corner-tl", en ? "Top left" : "왼쪽 위"),
                      menu_item("mini-corner-bl", en ? "Bottom left" : "왼쪽 아래")};
  MenuEntry sep;
  sep.kind = MenuEntry::Kind::separator;
  sep.id = "mini-sep";
  MenuEntry sub;
  sub.kind = MenuEntry::Kind::submenu;
  sub.id = "mini-menu";
  sub.text = en ? "Mini window" : "미니 창";
  // The toggle is built with the "show" label without asking the window; refresh_mini_menu later
  // brings it in line.
  sub.children = {menu_item("mini-toggle", toggle_text(en, false)),
                  sep,
                  menu_item("mini-size-s", en ? "Small (one line)" : "작게 (한 줄)"),
                  menu_item("mini-size-m", en ? "Medium" : "보통"),
                  menu_item("mini-size-l", en ? "Large" : "크게"),
                  menu_check("mini-top", en ? "Keep on top" : "항상 위에", s.on_top),
                  menu_check("mini-mask", en ? "Hide amounts" : "금액 가리기", s.mask),
                  menu_check("mini-snap", en ? "Snap to screen edges" : "가장자리에 붙이기", s.snap),
                  std::move(corners)};
  // Marks the submenu as built. Until this is held, refresh_mini_menu returns at once and touches
  // no menu item.
  app.state().manage(std::make_shared<MiniMenuItems>());
  return sub;
}

void refresh_mini_menu(Shell& app) {
  if (!app.state().has<MiniMenuItems>()) return;
  const MiniSettings s = mini_prefs(app);
  (void)app.menu_set_text("mini-toggle", toggle_text(s.locale == "en", mini_window_visible(app)));
  (void)app.menu_set_checked("mini-top", s.on_top);
  (void)app.menu_set_checked("mini-mask", s.mask);
  (void)app.menu_set_checked("mini-snap", s.snap);
}

Status move_mini_to_corner(Shell& app, std::string_view code) {
  // Showing comes first, as the placement needs the window's scale and outer size. If it fails,
  // nothing is moved.
  if (Status shown = show_mini_window(app); !shown) return shown;
  auto st = app.window_state(kMiniWindow);
  if (!st) return fail(std::string(kMiniFailed));
  // At a scale of 1.5 the margin is 24 pixels: on an area from 0 to 1920, a window 400 wide goes
  // to x = 1920 - 24 - 400 = 1496 on the right.
  const std::int32_t m = st->scale > 0 ? truncate_i32(st->scale * 16) : 16;
  const auto areas = assistant::monitor_work_areas(app);
  if (areas.empty()) return fail(std::string(kMiniFailed));
  // The corner belongs to the first listed work area, whichever monitor the window is on.
  const assistant::WorkArea& a = areas.front();
  const int right = a.x + static_cast<int>(a.width) - m - st->outer_size.width;
  const int left = a.x + m;
  const int top = a.y + m;
  const int bottom = a.y + static_cast<int>(a.height) - m - st->outer_size.height;
  // An unknown code sets neither flag and so lands at the top right, like "tr".
  const bool is_left = code == "tl" || code == "bl";
  const bool is_bottom = code == "br" || code == "bl";
  auto placed = place_mini_window(app, is_left ? left : right, is_bottom ? bottom : top);
  if (!placed) return placed.error();
  return {};
}

void handle_mini_menu(Shell& app, const std::string& id) {
  const MiniSettings s = mini_prefs(app);
  bool ok = true;
  MiniPrefs change;
  if (id == "mini-top" || id == "mini-mask" || id == "mini-snap") {
    // The new value is the opposite of the setting read above; the menu's own mark plays no part.
    if (id == "mini-top") change.on_top = !s.on_top;
    if (id == "mini-mask") change.mask = !s.mask;
    if (id == "mini-snap") change.snap = !s.snap;
    ok = mini_set(app, change).ok();
  } else if (id == "mini-toggle") {
    ok = (mini_window_visible(app) ? hide_mini_window(app) : show_mini_window(app)).ok();
  } else if (id == "mini-size-s" || id == "mini-size-m" || id == "mini-size-l") {
    // "mini-size-" is ten characters long, so "mini-size-m" leaves "m".
    change.size = id.substr(10);
    ok = mini_set(app, change).ok() && show_mini_window(app).ok();
  } else if (id.size() >= 12 && id.starts_with("mini-corner-")) {
    ok = move_mini_to_corner(app, std::string_view(id).substr(12)).ok();
  }
  // After a failure the marks and the label are set again from the real settings and window, so
  // the menu doesn't show a change that wasn't made.
  if (!ok) refresh_mini_menu(app);
}

// Each axis is handled by itself, so a window near a corner snaps both ways. With an area from 0
// to 1920, w = 400, reach 24 and margin 8, x = 20 becomes 8 and x = 1500 becomes 1512, while x =
// 700 stays.
std::pair<int, int> snap_to_work_area(int x, int y, int w, int h, const std::vector<assistant::WorkArea>& areas,
                                      int reach, int margin) {
  if (areas.empty()) return {x, y};
  // Worked in 64 bits, since the squared distances below would soon overflow an int: 50,000
  // squared is already 2.5 billion.
  const std::int64_t cx = std::int64_t(x) + w / 2, cy = std::int64_t(y) + h / 2;
  const assistant::WorkArea* best = &areas.front();
  std::int64_t best_d = -1;
  for (const assistant::WorkArea& a : areas) {
    // Zero while the window's centre lies within the area's span, otherwise the distance to the
    // nearer side.
    const std::int64_t dx = std::max<std::int64_t>({a.x - cx, cx - (std::int64_t(a.x) + a.width), 0});
    const std::int64_t dy = std::max<std::int64_t>({a.y - cy, cy - (std::int64_t(a.y) + a.height), 0});
    const std::int64_t d = dx * dx + dy * dy;
    // A best_d of -1 means nothing is measured yet. The strict comparison keeps the first of
    // equally near areas.
    if (best_d < 0 || d < best_d) {
      best = &a;
      best_d = d;
    }
  }
  const std::int64_t L = best->x, T = best->y, W = best->width, H = best->height;
  std::int64_t nx = x, ny = y;
  if (std::llabs(x - (L + margin)) <= reach)
    nx = L + margin;
  else if (std::llabs((L + W - w - margin) - x) <= reach)
    nx = L + W - w - margin;
  if (std::llabs(y - (T + margin)) <= reach)
    ny = T + margin;
  else if (std::llabs((T + H - h - margin) - y) <= reach)
    ny = T + H - h - margin;
  return {static_cast<int>(nx), static_cast<int>(ny)};
}

void mini_moved(Shell& app) {
  const std::uint64_t move = g_move_count.fetch_add(1) + 1;
  auto mini = app.state().get<Mini>();
  if (!mini) return;
  // Held weakly, so the wait doesn't keep the mini state alive, and the raw shell pointer is used
  // only if that state still exists.
  std::weak_ptr<Mini> alive = mini;
  Shell* shell = &app;
  rt_after(std::chrono::milliseconds(300), [alive, shell, move] {
    if (alive.expired()) return;
    snap_after_move(*shell, move);
  });
}

std::uint64_t mini_move_count_for_tests() { return g_move_count.load(); }

void snap_after_move(Shell& app, std::uint64_t move) {
  // The setting is read after the delay, so switching snapping off during the wait still counts.
  if (g_move_count.load() != move || !mini_prefs(app).snap) return;
  auto st = app.window_state(kMiniWindow);
  if (!st) return;
  const double f = scale_of(app);
  const auto [x, y] = snap_to_work_area(st->outer_position.x, st->outer_position.y, st->outer_size.width,
                                        st->outer_size.height, assistant::monitor_work_areas(app), truncate_i32(f * 24),
                                        truncate_i32(f * 8));
  // A window already at its target is left alone, so if the snap itself is counted as a move, its
  // check finds nothing more to do.
  if (x != st->outer_position.x || y != st->outer_position.y)
    (void)app.set_position(kMiniWindow, WindowPosition{double(x), double(y), false});
}

}  // namespace qs::display
