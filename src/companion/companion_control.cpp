#include "companion/companion_control.h"

#include <algorithm>
#include <cmath>

#include "base/record_describe.h"
#include "base/record_write.h"
#include "companion/companion_setup.h"
#include "companion/companion_window.h"

namespace qs::assistant {

namespace {

Error failed() { return fail(std::string(kCompanionFailed)); }

Status store_settings(Shell& app, const Settings& s) {
  auto r = app.state().get<Resident>();
  if (!r) return failed();
  std::lock_guard lock(r->settings_mu);
  r->settings = s;
  return {};
}

}  // namespace

BOOST_DESCRIBE_STRUCT(CompanionState, (),
                      (platform, settings, shortcuts, visible, saved, bubble, layout, message, shortcut_active,
                       shortcut_notice))
const RecordForm<CompanionState>& record_form(Tag<CompanionState>) {
  using S = CompanionState;
  static const RecordForm<S> form = described_form<S>("CompanionState");
  return form;
}

BOOST_DESCRIBE_STRUCT(CompanionPoint, (), (x, y))
const RecordForm<CompanionPoint>& record_form(Tag<CompanionPoint>) {
  static const RecordForm<CompanionPoint> form = described_form<CompanionPoint>("CompanionPoint");
  return form;
}

BOOST_DESCRIBE_STRUCT(CursorPoint, (), (x, y))
const RecordForm<CursorPoint>& record_form(Tag<CursorPoint>) {
  static const RecordForm<CursorPoint> form = described_form<CursorPoint>("CursorPoint");
  return form;
}

BOOST_DESCRIBE_STRUCT(PlaceBounds, (), (left, top, right, bottom))
const RecordForm<PlaceBounds>& record_form(Tag<PlaceBounds>) {
  static const RecordForm<PlaceBounds> form = described_form<PlaceBounds>("PlaceBounds");
  return form;
}

BOOST_DESCRIBE_STRUCT(CompanionSample, (), (x, y, scale, cursor, bounds))
const RecordForm<CompanionSample>& record_form(Tag<CompanionSample>) {
  using S = CompanionSample;
  static const RecordForm<S> form = described_form<S>("CompanionSample");
  return form;
}

CompanionState companion_settings_state(Shell& app) {
  CompanionState out;
  out.settings = companion_resident_snapshot(app);
  out.platform = companion_platform_now(app);
  for (std::string_view s : kCompanionShortcuts) out.shortcuts.emplace_back(s);
  auto w = app.window(kCompanionWindow);
  out.visible = w && w->visible;
  out.saved = companion_settings_saved();
  if (auto r = app.state().get<Resident>()) {
    {
      std::lock_guard lock(r->bubble_mu);
      out.bubble = r->bubble;
    }
    {
      std::lock_guard lock(r->layout_mu);
      out.layout = r->layout;
    }
    std::lock_guard lock(r->message_mu);
    out.message = r->message;
  }
  out.shortcut_notice = std::string(kShortcutNotice);
  return out;
}

Status companion_save(Shell& app, Settings value) {
  if (!companion_settings_in_range(value)) return failed();
  const Settings now = companion_resident_snapshot(app);
  value.notice_seen = value.notice_seen || now.notice_seen;
  value.alert_day = now.alert_day;
  value.alert_count = now.alert_count;
  value.muted_day = now.muted_day;
  value.x = now.x;
  value.y = now.y;
  if (Status saved = companion_settings_save(value); !saved) return saved;
  if (Status stored = store_settings(app, value); !stored) return stored;
  apply_companion_menu_texts(app, value);
  if (app.window(kCompanionWindow)) {
    (void)app.set_title(kCompanionWindow, std::string(companion_menu_text(5, value.locale)));
    (void)app.set_always_on_top(kCompanionWindow, !value.simple_window);
    (void)app.set_decorations(kCompanionWindow, value.simple_window);
    if (Status closed = companion_set_bubble(app, false, 140.0); !closed) return closed;
  }
  app.emit_all("companion-settings", record_json(value));
  if (!value.always_visible || main_window_showing(app)) return companion_hide_window(app);
  return companion_show_window(app, false);
}

Result<CompanionPoint> companion_move(Shell& app, std::int32_t x, std::int32_t y, bool save) {
  if (!app.window(kCompanionWindow)) return failed();
  if (companion_platform_now(app).decorated) return fail(std::string(kMoveByFrameText));
  auto placed = companion_place_at(app, x, y);
  if (!placed) return placed.error();
  const CompanionPoint at{placed->first, placed->second};
  if (save) {
    auto r = app.state().get<Resident>();
    if (!r) return failed();
    std::lock_guard lock(r->settings_mu);
    r->settings.x = at.x;
    r->settings.y = at.y;
    if (Status saved = companion_settings_save(r->settings); !saved) return saved.error();
  }
  return at;
}

Status companion_bubble(Shell& app, bool open, std::optional<double> height) {
  const double h = height.value_or(220.0);
  if (!std::isfinite(h)) return failed();
  if (Status shaped = companion_set_bubble(app, open, h); !shaped) return shaped;
  if (!open && !companion_resident_snapshot(app).always_visible) return companion_hide_window(app);
  return {};
}

Result<CompanionSample> companion_sample(Shell& app) {
  if (!app.window(kCompanionWindow)) return failed();
  auto st = app.window_state(kCompanionWindow);
  if (!st) return failed();
  CompanionSample out;
  out.x = st->outer_position.x;
  out.y = st->outer_position.y;
  out.scale = st->scale > 0 ? st->scale : 1.0;
  if (auto c = app.cursor_position(); c && *c) out.cursor = CursorPoint{double((*c)->x), double((*c)->y)};
  const std::vector<WorkArea> areas = monitor_work_areas(app);
  const unsigned w = static_cast<unsigned>(std::max(st->outer_size.width, 0));
  const unsigned h = static_cast<unsigned>(std::max(st->outer_size.height, 0));
  const auto at = clamp_to_work_area(out.x, out.y, w, h, areas);
  // The area the clamp chose: the first one that holds its answer.
  for (const WorkArea& a : areas) {
    const std::int64_t right = a.x + std::max<std::int64_t>(std::int64_t(a.width) - w, 0);
    const std::int64_t bottom = a.y + std::max<std::int64_t>(std::int64_t(a.height) - h, 0);
    if (at.first >= a.x && at.first <= right && at.second >= a.y && at.second <= bottom) {
      out.bounds = PlaceBounds{a.x, a.y, right, bottom};
      break;
    }
  }
  return out;
}

Status companion_signal(Shell& app, const std::string& kind) {
  static constexpr std::string_view kMoods[] = {"joy", "idle", "sleep", "working", "thinking", "surprised"};
  if (std::find(std::begin(kMoods), std::end(kMoods), kind) == std::end(kMoods)) return failed();
  if (!app.emit_to(kCompanionWindow, "companion-state", kind)) return failed();
  return {};
}

Status companion_dismiss(Shell& app, bool today, std::int64_t now) {
  if (!today) return companion_hide_window(app);
  Settings s = companion_resident_snapshot(app);
  s.muted_day = local_day_number(std::max<std::int64_t>(now, 0), s.timezone);
  if (Status saved = companion_settings_save(s); !saved) return saved;
  if (Status stored = store_settings(app, s); !stored) return stored;
  return companion_hide_window(app);
}

Status companion_click(Shell& app) {
  if (app.window(kMainWindow)) {
    if (Status opened = companion_set_bubble(app, true, 220.0); !opened) return opened;
    return companion_show_window(app, true);
  }
  return companion_ask_in_main(app);
}

Status companion_ask_in_main(Shell& app) {
  if (Status opened = open_main_window(app); !opened) return opened;
  (void)app.emit_to(kMainWindow, "companion-chat", nullptr);
  return companion_hide_window(app);
}

void companion_hold(Shell& app, bool hold) {
  auto r = app.state().get<Resident>();
  if (!r) return;
  r->hold.store(hold);
  if (hold) {
    r->generation.fetch_add(1);
    return;
  }
  companion_bump_generation(app);
}

Status companion_show(Shell& app, bool visible) {
  return visible ? companion_show_window(app, true) : companion_hide_window(app);
}

}  // namespace qs::assistant
