/*
 * Keeps windows, monitors, trays and menus as plain data in memory and records what callers ask of
 * them, so a program can run with no display. mu_ guards that data, and event listeners and
 * command handlers run with it released, because they may call back in. post() puts work on
 * queue_, which run() drains on its own thread and pump() on the caller's. While run() is active,
 * closing windows, clicks and invokes from other threads are queued; otherwise they happen at once
 * on the calling thread. An exit reaches the run listener twice, first as a request it can
 * prevent.
 */
#include "platform/headless_shell.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/log.h"

namespace qs {

namespace {
Error no_window(std::string_view label) { return fail("no window labelled " + std::string(label)); }
Error no_tray(std::string_view id) { return fail("no tray icon " + std::string(id)); }
Error no_menu_item(std::string_view id) { return fail("no menu item " + std::string(id)); }

// Area shared by two rectangles, 0 when they only touch. For (0,0,100,100) and (50,50,100,100)
// both sides are 100 - 50 = 50, so the result is 2500. The product is a long long because the area
// of large rectangles can pass 32 bits.
long long overlap(const Rect& a, const Rect& b) {
  const long long w = std::min<long long>(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const long long h = std::min<long long>(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

Json rect_json(const Rect& r) { return Json::array({r.x, r.y, r.width, r.height}); }

// Turns a window operation into the JSON arguments kept with its recorded call. An operation
// without an overload of its own falls to the template and is logged with null, so a new operation
// that carries values needs an overload here for them to show up.
struct OpArgs {
  Json operator()(const window_op::SetPosition& o) const {
    return Json{{"x", o.position.x}, {"y", o.position.y}, {"logical", o.position.logical}};
  }
  Json operator()(const window_op::SetSize& o) const {
    return Json{{"width", o.size.width}, {"height", o.size.height}, {"logical", o.size.logical}};
  }
  Json operator()(const window_op::SetMinSize& o) const {
    return Json{{"width", o.size.width}, {"height", o.size.height}, {"logical", o.size.logical}};
  }
  Json operator()(const window_op::SetTitle& o) const { return o.title; }
  Json operator()(const window_op::SetAlwaysOnTop& o) const { return o.on; }
  Json operator()(const window_op::SetDecorations& o) const { return o.on; }
  Json operator()(const window_op::SetResizable& o) const { return o.on; }
  Json operator()(const window_op::SetSkipTaskbar& o) const { return o.on; }
  Json operator()(const window_op::SetContentProtected& o) const { return o.on; }
  Json operator()(const window_op::SetFullscreen& o) const { return Json{{"on", o.on}, {"monitor", o.monitor}}; }
  Json operator()(const window_op::SetInputRegion& o) const {
    // Null means no region was given, while an empty list is logged as [], so the two stay
    // distinguishable in the log.
    if (!o.rects) return nullptr;
    Json out = Json::array();
    for (const auto& r : *o.rects) out.push_back(rect_json(r));
    return out;
  }
  template <class T>
  Json operator()(const T&) const {
    return nullptr;
  }
};

}  // namespace

// ---------------------------------------------------------------------------

InvokeTicket::InvokeTicket() : st_(std::make_shared<State>()) {}

bool InvokeTicket::answered() const {
  std::lock_guard lock(st_->mu);
  return st_->answer.has_value();
}

// Blocks without a time limit. Calling it on the loop thread stalls the loop, so an answer that
// depends on queued work would never come; peek() is the call that doesn't block.
InvokeAnswer InvokeTicket::wait() const {
  std::unique_lock lock(st_->mu);
  st_->cv.wait(lock, [&] { return st_->answer.has_value(); });
  return *st_->answer;
}

std::optional<InvokeAnswer> InvokeTicket::peek() const {
  std::lock_guard lock(st_->mu);
  return st_->answer;
}

// ---------------------------------------------------------------------------

HeadlessShell::HeadlessShell() = default;
// end_refs() runs in the destructor's body, while the members are still alive.
HeadlessShell::~HeadlessShell() { end_refs(); }

// These four hooks are stored and later read without mu_, so they have to be set before other
// threads use the shell.
void HeadlessShell::set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }
void HeadlessShell::set_run_event_listener(RunEventListener l) { run_listener_ = std::move(l); }
void HeadlessShell::set_setup_hook(SetupHook hook) { setup_ = std::move(hook); }
void HeadlessShell::set_asset_provider(AssetProvider provider) { assets_ = std::move(provider); }

// The caller must hold mu_, because calls_ is changed here without locking.
void HeadlessShell::record(std::string op, std::string target, Json args) {
  calls_.push_back(ShellCall{std::move(op), std::move(target), std::move(args)});
}

// Scale of the first monitor that contains the point; the caller holds mu_. Right and bottom edges
// are exclusive: with a monitor 1920 wide at x 0 and another starting at 1920, the point x = 1920
// belongs to the second. A point outside every monitor takes the first monitor's scale, and with
// no monitors the scale is 1.0.
double HeadlessShell::scale_at(PhysicalPoint p) const {
  for (const auto& m : monitors_)
    if (p.x >= m.bounds.x && p.y >= m.bounds.y && p.x < m.bounds.x + m.bounds.width &&
        p.y < m.bounds.y + m.bounds.height)
      return m.scale;
  return monitors_.empty() ? 1.0 : monitors_.front().scale;
}

Status HeadlessShell::create_window(const WindowSpec& spec) {
  std::lock_guard lock(mu_);
  // Labels are the key for every window call, so a second window with the same label is refused
  // before anything changes.
  if (windows_.count(spec.label)) return fail("a window labelled " + spec.label + " exists");
  Window w;
  w.record = WindowRecord{spec.label, spec.url, spec.title, spec.visible};
  WindowState& s = w.state;
  s.label = spec.label;
  s.title = spec.title;
  s.url = spec.url;
  s.visible = spec.visible;
  s.focused = spec.visible && spec.focus;
  s.decorated = spec.decorations;
  s.resizable = spec.resizable;
  s.always_on_top = spec.always_on_top;
  s.skip_taskbar = spec.skip_taskbar;
  s.transparent = spec.transparent;
  s.fullscreen = spec.fullscreen;
  if (spec.position) {
    // A logical position is converted with the scale at the origin, because the window's own
    // monitor is known only once its physical position is.
    const double f = spec.position->logical ? scale_at({0, 0}) : 1.0;
    s.outer_position = {static_cast<int>(std::lround(spec.position->x * f)),
                        static_cast<int>(std::lround(spec.position->y * f))};
  }
  s.scale = scale_at(s.outer_position);
  // The spec's size is logical. At scale 1.5 a width of 801 gives 1201.5, which lround takes to
  // 1202.
  s.inner_size = {static_cast<int>(std::lround(spec.width * s.scale)),
                  static_cast<int>(std::lround(spec.height * s.scale))};
  s.outer_size = s.inner_size;
  s.inner_position = s.outer_position;
  w.init_scripts = spec.init_scripts;
  // At most one window holds the focus, so the others lose it before the new one is added.
  if (s.focused)
    for (auto& [_, other] : windows_) other.state.focused = false;
  windows_.emplace(spec.label, std::move(w));
  // window_order_ keeps creation order and must hold exactly the labels in windows_: windows()
  // dereferences each lookup without checking it.
  window_order_.push_back(spec.label);
  return {};
}

std::optional<WindowRecord> HeadlessShell::window(std::string_view label) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.record;
}

std::vector<WindowRecord> HeadlessShell::windows() const {
  std::lock_guard lock(mu_);
  std::vector<WindowRecord> out;
  for (const auto& l : window_order_) out.push_back(windows_.find(l)->second.record);
  return out;
}

// Showing a window also restores it from minimized and gives it the focus. The change is made
// directly: no call is recorded and no window event is sent.
Status HeadlessShell::show_window(std::string_view label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  it->second.record.visible = true;
  it->second.state.visible = true;
  for (auto& [_, other] : windows_) other.state.focused = false;
  it->second.state.focused = true;
  it->second.state.minimized = false;
  return {};
}

Status HeadlessShell::hide_window(std::string_view label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  it->second.record.visible = false;
  it->second.state.visible = false;
  // The focus is not handed to another window, so none may have it afterwards.
  it->second.state.focused = false;
  return {};
}

Status HeadlessShell::set_window_url(std::string_view label, std::string_view url) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  // The address is held in both the record and the state, and window() and window_state() each
  // read their own copy, so both are updated together.
  it->second.record.url = std::string(url);
  it->second.state.url = std::string(url);
  return {};
}

// True only while run() is active on another thread. With no loop running it is false, and the
// callers then do their work inline, which is what happens when pump() drives the shell.
bool HeadlessShell::off_loop() const {
  std::lock_guard lock(mu_);
  return loop_running_ && loop_thread_ != std::this_thread::get_id();
}

// Off the loop, success means only that the window existed and its removal was queued. The queued
// call may find it already gone, and its status is dropped.
Status HeadlessShell::destroy_window(std::string_view label) {
  if (off_loop()) {
    if (!window(label)) return no_window(label);
    // The label is copied because the view may no longer be valid when the queued work runs.
    post([this, l = std::string(label)] { (void)destroy_window(l); });
    return {};
  }
  bool last = false;
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return no_window(label);
    windows_.erase(it);
    window_order_.erase(std::find(window_order_.begin(), window_order_.end(), label));
    last = windows_.empty();
  }
  std::string l(label);
  WindowEvent ev;
  ev.kind = WindowEvent::Kind::destroyed;
  // Sent after the window has left the map and mu_ is released, so a listener asking for this
  // label finds nothing and can create windows itself.
  dispatch_window_event(l, ev);
  // As a desktop shell does: the last window gone asks to exit, without a code.
  if (last) request_exit_without_code();
  return {};
}

// Asks the listeners first. One that sets close_prevented keeps the window open, and the call
// still returns success; otherwise the window is destroyed as by destroy_window().
Status HeadlessShell::close_window(std::string_view label) {
  if (!window(label)) return no_window(label);
  if (off_loop()) {
    post([this, l = std::string(label)] { (void)close_window(l); });
    return {};
  }
  std::string l(label);
  WindowEvent ev;
  ev.kind = WindowEvent::Kind::close_requested;
  dispatch_window_event(l, ev);
  if (ev.close_prevented) return {};
  return destroy_window(l);
}

// ---------------------------------------------------------------------------
// Window operations and queries

Status HeadlessShell::window_do(std::string_view label, const WindowOp& op) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  // Recorded before the Wayland checks, so a refused operation still appears in calls(); one for
  // an unknown label does not.
  record(std::string(window_op_name(op)), std::string(label), std::visit(OpArgs{}, op));
  if (native_wayland_) {
    if (std::holds_alternative<window_op::SetPosition>(op)) return unsupported("placing a window");
    if (std::holds_alternative<window_op::SetAlwaysOnTop>(op)) return unsupported("keeping a window on top");
    if (std::holds_alternative<window_op::SetSkipTaskbar>(op)) return unsupported("hiding a taskbar entry");
  }
  // SetMinSize and SetContentProtected have no branch below: they change no window state and show
  // up only in the recorded call.
  WindowState& s = it->second.state;
  if (std::holds_alternative<window_op::Focus>(op)) {
    for (auto& [_, other] : windows_) other.state.focused = false;
    s.focused = true;
  } else if (std::holds_alternative<window_op::Minimize>(op)) {
    s.minimized = true;
    s.focused = false;
  } else if (std::holds_alternative<window_op::Unminimize>(op)) {
    s.minimized = false;
  } else if (std::holds_alternative<window_op::Maximize>(op)) {
    s.maximized = true;
  } else if (std::holds_alternative<window_op::Unmaximize>(op)) {
    s.maximized = false;
  } else if (std::holds_alternative<window_op::ToggleMaximize>(op)) {
    s.maximized = !s.maximized;
  } else if (auto* p = std::get_if<window_op::SetPosition>(&op)) {
    // A logical position uses the scale the window had before the move: at scale 2, x = 100
    // becomes 200. The scale is then taken anew at the new place, while the size in pixels stays
    // as it was.
    const double f = p->position.logical ? s.scale : 1.0;
    s.outer_position = {static_cast<int>(std::lround(p->position.x * f)),
                        static_cast<int>(std::lround(p->position.y * f))};
    s.inner_position = s.outer_position;
    s.scale = scale_at(s.outer_position);
  } else if (auto* z = std::get_if<window_op::SetSize>(&op)) {
    const double f = z->size.logical ? s.scale : 1.0;
    s.inner_size = {static_cast<int>(std::lround(z->size.width * f)),
                    static_cast<int>(std::lround(z->size.height * f))};
    // The simulated window has no frame, so outer and inner size are kept equal, as are the two
    // positions.
    s.outer_size = s.inner_size;
  } else if (std::holds_alternative<window_op::Center>(op)) {
    // Centres on the first monitor's work area, whichever monitor the window is on. An 800 x 600
    // window in a 1920 x 1040 area at the origin goes to ((1920 - 800) / 2, (1040 - 600) / 2) =
    // (560, 220). Without monitors nothing moves and the call succeeds.
    if (!monitors_.empty()) {
      const Rect& a = monitors_.front().work_area;
      s.outer_position = {a.x + (a.width - s.outer_size.width) / 2, a.y + (a.height - s.outer_size.height) / 2};
      s.inner_position = s.outer_position;
    }
  } else if (auto* t = std::get_if<window_op::SetTitle>(&op)) {
    s.title = t->title;
    it->second.record.title = t->title;
  } else if (auto* a = std::get_if<window_op::SetAlwaysOnTop>(&op)) {
    s.always_on_top = a->on;
  } else if (auto* d = std::get_if<window_op::SetDecorations>(&op)) {
    s.decorated = d->on;
  } else if (auto* r = std::get_if<window_op::SetResizable>(&op)) {
    s.resizable = r->on;
  } else if (auto* k = std::get_if<window_op::SetSkipTaskbar>(&op)) {
    s.skip_taskbar = k->on;
  } else if (auto* f = std::get_if<window_op::SetFullscreen>(&op)) {
    s.fullscreen = f->on;
  } else if (auto* i = std::get_if<window_op::SetInputRegion>(&op)) {
    it->second.input_region = i->rects;
  }
  return {};
}

Result<WindowState> HeadlessShell::window_state(std::string_view label) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  // Works on a copy: under Wayland the position is blanked for the caller only, and the stored one
  // is still there when the mode is switched off.
  WindowState st = it->second.state;
  if (native_wayland_) {
    st.position_known = false;
    st.outer_position = st.inner_position = {};
  }
  return st;
}

std::vector<MonitorInfo> HeadlessShell::monitors() const {
  std::lock_guard lock(mu_);
  return monitors_;
}

// Picks the monitor that shares the largest area with the window. A window 400 wide at x = 1800,
// over two equally tall monitors that meet at 1920, shares 120 columns with the first and 280 with
// the second, so the second is returned. No overlap gives success with an empty optional, not an
// error.
Result<std::optional<MonitorInfo>> HeadlessShell::current_monitor(std::string_view label) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  const WindowState& s = it->second.state;
  // A side of zero is raised to 1, so that a window without size still overlaps the monitor under
  // it.
  const Rect win{s.outer_position.x, s.outer_position.y, std::max(s.outer_size.width, 1),
                 std::max(s.outer_size.height, 1)};
  std::optional<MonitorInfo> best;
  long long best_area = 0;
  // The strict comparison leaves a tie with the earlier monitor in the list.
  for (const auto& m : monitors_)
    if (long long a = overlap(win, m.bounds); a > best_area) {
      best_area = a;
      best = m;
    }
  return best;
}

Result<std::optional<MonitorInfo>> HeadlessShell::primary_monitor() const {
  std::lock_guard lock(mu_);
  // Unsupported is an error here, whereas a list with no monitor marked primary gives success with
  // an empty optional.
  if (native_wayland_) return unsupported("primary monitor");
  for (const auto& m : monitors_)
    if (m.primary) return std::optional<MonitorInfo>(m);
  return std::optional<MonitorInfo>();
}

Result<std::optional<PhysicalPoint>> HeadlessShell::cursor_position() const {
  std::lock_guard lock(mu_);
  if (native_wayland_) return unsupported("telling the pointer's position");
  return cursor_;
}

void HeadlessShell::set_native_wayland_for_tests(bool on) {
  std::lock_guard lock(mu_);
  native_wayland_ = on;
}

void HeadlessShell::set_monitors_for_tests(std::vector<MonitorInfo> monitors) {
  std::lock_guard lock(mu_);
  monitors_ = std::move(monitors);
  // Window scales depend on the monitor list, so they are recomputed; positions and pixel sizes
  // stay.
  for (auto& [_, w] : windows_) w.state.scale = scale_at(w.state.outer_position);
}

void HeadlessShell::set_cursor_for_tests(std::optional<PhysicalPoint> at) {
  std::lock_guard lock(mu_);
  cursor_ = at;
}

// Plays an event as if the desktop had sent it. The stored state changes first and the listeners
// run after mu_ is released, so a listener that queries the window sees the new values.
void HeadlessShell::send_window_event(std::string_view label, WindowEvent event) {
  auto deliver = [this, l = std::string(label), event]() mutable {
    {
      std::lock_guard lock(mu_);
      auto it = windows_.find(l);
      // The window may have been destroyed while the event was queued; the event is then dropped.
      if (it == windows_.end()) return;
      WindowState& s = it->second.state;
      if (event.kind == WindowEvent::Kind::moved) s.outer_position = s.inner_position = event.position;
      if (event.kind == WindowEvent::Kind::resized) s.inner_size = s.outer_size = event.size;
      if (event.kind == WindowEvent::Kind::focused) {
        for (auto& [_, other] : windows_) other.state.focused = false;
        s.focused = true;
      }
      if (event.kind == WindowEvent::Kind::unfocused) s.focused = false;
    }
    dispatch_window_event(l, event);
  };
  if (off_loop())
    post(std::move(deliver));
  else
    deliver();
}

// ---------------------------------------------------------------------------
// Events

Status HeadlessShell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  std::lock_guard lock(mu_);
  if (!windows_.count(label)) return no_window(label);
  events_.push_back(RecordedEvent{std::string(label), std::string(event), payload});
  return {};
}

void HeadlessShell::emit_all(std::string_view event, const Json& payload) {
  std::lock_guard lock(mu_);
  // One entry per window in creation order, so with no windows nothing is recorded.
  for (const auto& l : window_order_) events_.push_back(RecordedEvent{l, std::string(event), payload});
}

Status HeadlessShell::send_to_channel(std::string_view label, std::uint64_t channel, const Json& message) {
  // A channel message is recorded as an ordinary event: channel 7 appears under the name
  // "channel:7".
  return emit_to(label, "channel:" + std::to_string(channel), message);
}

Status HeadlessShell::listen(std::string_view label, std::string_view event, std::uint64_t handler) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  auto& ids = it->second.listens[std::string(event)];
  // Registering the same handler id twice keeps one entry, so a single unlisten() is enough to
  // remove it.
  if (std::find(ids.begin(), ids.end(), handler) == ids.end()) ids.push_back(handler);
  return {};
}

void HeadlessShell::unlisten(std::string_view label, std::string_view event, std::uint64_t handler) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  auto l = it->second.listens.find(event);
  if (l == it->second.listens.end()) return;
  l->second.erase(std::remove(l->second.begin(), l->second.end(), handler), l->second.end());
}

std::vector<std::uint64_t> HeadlessShell::listeners(std::string_view label, std::string_view event) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return {};
  auto l = it->second.listens.find(event);
  return l == it->second.listens.end() ? std::vector<std::uint64_t>{} : l->second;
}

// ---------------------------------------------------------------------------
// Tray and menu

Status HeadlessShell::tray_create(const TraySpec& spec) {
  std::lock_guard lock(mu_);
  // Recorded even when the tray is unavailable, so a failed attempt can be seen in calls().
  record("tray_create", spec.id, Json{{"tooltip", spec.tooltip}, {"title", spec.title}});
  if (!tray_available_) return fail("no tray on this system");
  for (auto& t : trays_)
    if (t.id == spec.id) {
      // An existing id is replaced in place. Its position matters, since menu_insert() without a
      // parent uses the first tray.
      t = spec;
      return {};
    }
  trays_.push_back(spec);
  return {};
}

bool HeadlessShell::tray_exists(std::string_view id) const {
  std::lock_guard lock(mu_);
  return std::any_of(trays_.begin(), trays_.end(), [&](const TraySpec& t) { return t.id == id; });
}

void HeadlessShell::tray_remove(std::string_view id) {
  std::lock_guard lock(mu_);
  trays_.erase(std::remove_if(trays_.begin(), trays_.end(), [&](const TraySpec& t) { return t.id == id; }),
               trays_.end());
}

std::optional<TraySpec> HeadlessShell::tray(std::string_view id) const {
  std::lock_guard lock(mu_);
  for (const auto& t : trays_)
    if (t.id == id) return t;
  return std::nullopt;
}

void HeadlessShell::set_tray_available_for_tests(bool available) {
  std::lock_guard lock(mu_);
  tray_available_ = available;
  // Losing the tray drops every icon; making it available again does not bring them back.
  if (!available) trays_.clear();
}

// Generates one setter per tray field. ARGS is expanded inside the function, where it can use
// value, and #NAME makes the method's name the recorded operation. A call for an unknown id is not
// recorded.
#define QS_TRAY_SETTER(NAME, TYPE, FIELD, ARGS)                          \
  Status HeadlessShell::NAME(std::string_view id, TYPE value) {          \
    std::lock_guard lock(mu_);                                           \
    for (auto& t : trays_)                                               \
      if (t.id == id) {                                                  \
        t.FIELD = value;                                                 \
        record(#NAME, std::string(id), ARGS);                            \
        return {};                                                       \
      }                                                                  \
    return no_tray(id);                                                  \
  }
// The parentheses around the Json keep the preprocessor from splitting the macro arguments at its
// commas.
QS_TRAY_SETTER(tray_set_icon, const RgbaImage&, icon, (Json{{"width", value.width}, {"height", value.height}}))
QS_TRAY_SETTER(tray_set_tooltip, std::string_view, tooltip, Json(std::string(value)))
QS_TRAY_SETTER(tray_set_title, std::string_view, title, Json(std::string(value)))
QS_TRAY_SETTER(tray_set_menu_on_left_click, bool, menu_on_left_click, Json(value))
#undef QS_TRAY_SETTER

MenuEntry* HeadlessShell::find_entry(std::string_view id, std::vector<MenuEntry>** owner, std::size_t* index) {
  // Depth-first search through the trays in order, so the first of several equal ids wins. Entries
  // with an empty id never match. The caller holds mu_, and the returned pointer, like owner and
  // index, is valid only until a menu list changes.
  std::function<MenuEntry*(std::vector<MenuEntry>&)> walk = [&](std::vector<MenuEntry>& list) -> MenuEntry* {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!list[i].id.empty() && list[i].id == id) {
        if (owner) *owner = &list;
        if (index) *index = i;
        return &list[i];
      }
      if (MenuEntry* found = walk(list[i].children)) return found;
    }
    return nullptr;
  };
  for (auto& t : trays_)
    if (MenuEntry* e = walk(t.menu)) return e;
  return nullptr;
}

Status HeadlessShell::menu_set_text(std::string_view item_id, std::string_view text) {
  std::lock_guard lock(mu_);
  MenuEntry* e = find_entry(item_id);
  if (!e) return no_menu_item(item_id);
  e->text = std::string(text);
  record("menu_set_text", std::string(item_id), std::string(text));
  return {};
}

Status HeadlessShell::menu_set_checked(std::string_view item_id, bool checked) {
  std::lock_guard lock(mu_);
  MenuEntry* e = find_entry(item_id);
  if (!e) return no_menu_item(item_id);
  e->checked = checked;
  record("menu_set_checked", std::string(item_id), checked);
  return {};
}

Status HeadlessShell::menu_set_enabled(std::string_view item_id, bool enabled) {
  std::lock_guard lock(mu_);
  MenuEntry* e = find_entry(item_id);
  if (!e) return no_menu_item(item_id);
  e->enabled = enabled;
  record("menu_set_enabled", std::string(item_id), enabled);
  return {};
}

Status HeadlessShell::menu_insert(std::string_view parent_id, std::size_t position, const MenuEntry& entry) {
  std::lock_guard lock(mu_);
  std::vector<MenuEntry>* list = nullptr;
  // An empty parent means the top level of the first tray's menu; any other parent must be a
  // submenu.
  if (parent_id.empty()) {
    if (trays_.empty()) return fail("no tray menu");
    list = &trays_.front().menu;
  } else {
    MenuEntry* parent = find_entry(parent_id);
    if (!parent || parent->kind != MenuEntry::Kind::submenu) return no_menu_item(parent_id);
    list = &parent->children;
  }
  // The position may equal the size, which appends: a list of 3 entries accepts 0 to 3.
  if (position > list->size()) return fail("menu position out of range");
  list->insert(list->begin() + static_cast<std::ptrdiff_t>(position), entry);
  record("menu_insert", std::string(parent_id), Json{{"position", position}, {"id", entry.id}});
  return {};
}

Status HeadlessShell::menu_remove(std::string_view item_id) {
  std::lock_guard lock(mu_);
  std::vector<MenuEntry>* owner = nullptr;
  std::size_t index = 0;
  if (!find_entry(item_id, &owner, &index)) return no_menu_item(item_id);
  // The children are stored inside the entry, so removing a submenu removes everything below it.
  owner->erase(owner->begin() + static_cast<std::ptrdiff_t>(index));
  record("menu_remove", std::string(item_id));
  return {};
}

// Neither the item's existence nor its enabled flag is checked: the menu event is sent for
// whatever id is given.
void HeadlessShell::click_menu_item(std::string_view item_id) {
  auto deliver = [this, id = std::string(item_id)] {
    {
      std::lock_guard lock(mu_);
      // The owner's click flips a check item before the handler runs.
      if (MenuEntry* e = find_entry(id); e && e->kind == MenuEntry::Kind::check) e->checked = !e->checked;
    }
    dispatch_menu_event(id);
  };
  if (off_loop())
    post(std::move(deliver));
  else
    deliver();
}

void HeadlessShell::click_tray(TrayEvent event) {
  auto deliver = [this, event] { dispatch_tray_event(event); };
  if (off_loop())
    post(std::move(deliver));
  else
    deliver();
}

// ---------------------------------------------------------------------------
// Dialogs and notifications

void HeadlessShell::message_dialog(MessageDialog d, DialogDone done) {
  // With no prepared answer the dialog reports false. A prepared empty one is different: `done` is
  // then never called.
  std::optional<bool> answer = false;
  {
    std::lock_guard lock(mu_);
    record("message_dialog", d.parent, Json{{"title", d.title}, {"text", d.text}});
    if (!dialog_answers_.empty()) {
      answer = dialog_answers_.front();
      dialog_answers_.pop_front();
    }
  }
  // The answer arrives later, as the owner's click would; none at all drops
  // `done` on the event loop.
  post([done = std::move(done), answer] {
    if (done && answer) done(*answer);
  });
}

// Uses up one prepared answer per dialog. Unlike message_dialog(), an empty answer still reaches
// `done`, as does the empty default when nothing was prepared.
void HeadlessShell::file_dialog(FileDialog d, FileDialogDone done) {
  std::optional<std::vector<std::string>> answer;
  {
    std::lock_guard lock(mu_);
    record("file_dialog", d.parent, Json{{"title", d.title}, {"save", d.save}});
    if (!file_answers_.empty()) {
      answer = file_answers_.front();
      file_answers_.pop_front();
    }
  }
  post([done = std::move(done), answer = std::move(answer)]() mutable {
    if (done) done(std::move(answer));
  });
}

void HeadlessShell::answer_dialogs_for_tests(std::vector<std::optional<bool>> answers) {
  std::lock_guard lock(mu_);
  // Replaces the list, so answers left over from an earlier call are discarded.
  dialog_answers_.assign(answers.begin(), answers.end());
}

void HeadlessShell::answer_file_dialogs_for_tests(std::vector<std::optional<std::vector<std::string>>> answers) {
  std::lock_guard lock(mu_);
  file_answers_.assign(answers.begin(), answers.end());
}

void HeadlessShell::notify(Notification n) {
  std::lock_guard lock(mu_);
  record("notify", "", Json{{"title", n.title}, {"body", n.body}, {"sound", n.sound}});
}

ShellCapabilities HeadlessShell::capabilities() const {
  std::lock_guard lock(mu_);
  ShellCapabilities c;
  c.backend = native_wayland_ ? "wayland" : "headless";
  c.tray = tray_available_;
  // Outside Wayland mode these fields keep the defaults of ShellCapabilities.
  if (native_wayland_) {
    c.windows = true;
    c.input_region = c.fullscreen = true;
  }
  return c;
}

std::vector<ShellCall> HeadlessShell::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

void HeadlessShell::clear_calls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

// ---------------------------------------------------------------------------
// Opener

Status HeadlessShell::open_external(std::string_view url) {
  bool system = false;
  {
    std::lock_guard lock(mu_);
    opened_.emplace_back(url);
    // The flag is copied under the lock so that the opener is started with mu_ released.
    system = system_opener_;
  }
  if (system) return spawn_xdg_open(url);
  return {};
}

Status HeadlessShell::open_path(const std::filesystem::path& path) {
  {
    std::lock_guard lock(mu_);
    // The request is only recorded; nothing is opened, and the system opener setting has no effect
    // here.
    record("open_path", path.string());
  }
  return {};
}

Status HeadlessShell::reveal_in_folder(const std::filesystem::path& path) {
  {
    std::lock_guard lock(mu_);
    record("reveal_in_folder", path.string());
  }
  return {};
}

void HeadlessShell::set_system_opener(bool on) {
  std::lock_guard lock(mu_);
  system_opener_ = on;
}

std::vector<std::string> HeadlessShell::opened_urls() const {
  std::lock_guard lock(mu_);
  return opened_;
}

// ---------------------------------------------------------------------------
// Run loop

void HeadlessShell::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

// Not the opposite of off_loop(): while no loop is running, both are false.
bool HeadlessShell::on_loop_thread() const {
  std::lock_guard lock(mu_);
  return loop_running_ && loop_thread_ == std::this_thread::get_id();
}

void HeadlessShell::exit(int code) {
  // Queued, so that the listener runs where the queue is drained and the caller gets control back
  // before the exit is decided.
  post([this, code] { handle_exit_request(code); });
}

void HeadlessShell::request_exit_without_code() {
  post([this] { handle_exit_request(std::nullopt); });
}

void HeadlessShell::handle_exit_request(std::optional<int> code) {
  // Several exit requests can be queued; once one has gone through, the listener is not asked
  // again.
  if (exited()) return;
  RunEvent ev;
  ev.kind = RunEvent::Kind::exit_requested;
  ev.exit_code = code;
  if (run_listener_) run_listener_(*this, ev);
  if (ev.exit_prevented) return;
  // An exit without a code, such as the one after the last window closes, ends with 0.
  finish_exit(code.value_or(0));
}

void HeadlessShell::finish_exit(int code) {
  RunEvent ev;
  ev.kind = RunEvent::Kind::exit;
  // The listener is told before the code is stored, so exited() is still false during this event.
  // Storing the code is what stops the queue.
  if (run_listener_) run_listener_(*this, ev);
  {
    std::lock_guard lock(mu_);
    exit_code_ = code;
  }
  cv_.notify_all();
}

bool HeadlessShell::exited() const {
  std::lock_guard lock(mu_);
  return exit_code_.has_value();
}

// Runs work until the queue is empty or an exit code is set, including work added along the way.
// Whatever is queued behind the exit stays unrun.
void HeadlessShell::run_queue() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty() || exit_code_) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      // mu_ is released here, so the work can post more or call other methods. A standard
      // exception is logged and the next item still runs.
      fn();
    } catch (const std::exception& e) {
      log_line("shell", std::string("event-loop work failed: ") + e.what());
    }
  }
}

// Drains the queue once without waiting. It calls neither the setup hook nor the ready event and
// does not mark the loop as running. The result is empty until an exit has happened.
std::optional<int> HeadlessShell::pump() {
  run_queue();
  std::lock_guard lock(mu_);
  return exit_code_;
}

int HeadlessShell::run() {
  {
    std::lock_guard lock(mu_);
    // Marked before the setup hook, so calls made from setup count as being on the loop and act at
    // once.
    loop_thread_ = std::this_thread::get_id();
    loop_running_ = true;
  }
  // Clears the running mark on every way out, a failed setup or an exception included; otherwise
  // later calls would be queued for a loop that no longer runs.
  struct Stop {
    HeadlessShell* s;
    ~Stop() {
      std::lock_guard lock(s->mu_);
      s->loop_running_ = false;
    }
  };
  int code = 0;
  {
    Stop stop{this};
    if (setup_) {
      Status st = setup_(*this);
      if (!st) {
        log_line("shell", "setup failed: " + st.message());
        // A failed setup ends with code 1, and the run listener sees neither ready nor exit.
        return 1;
      }
    }
    if (run_listener_) {
      RunEvent ev;
      ev.kind = RunEvent::Kind::ready;
      run_listener_(*this, ev);
    }
    for (;;) {
      run_queue();
      std::unique_lock lock(mu_);
      // The condition is tested under mu_, so work posted between run_queue() and this wait is not
      // missed.
      cv_.wait(lock, [&] { return exit_code_.has_value() || !queue_.empty(); });
      if (exit_code_) {
        code = *exit_code_;
        break;
      }
    }
  }
  // Reached only after the scope above has ended, so the loop is already marked as stopped.
  restart_if_requested();
  return code;
}

// ---------------------------------------------------------------------------
// Invokes

InvokeTicket HeadlessShell::invoke(std::string_view label, std::string_view command, Json payload) {
  Invoke inv;
  inv.command = std::string(command);
  inv.payload = std::move(payload);
  inv.window = std::string(label);
  return submit(std::move(inv));
}

InvokeTicket HeadlessShell::invoke_raw(std::string_view label, std::string_view command,
                                       std::vector<std::uint8_t> bytes) {
  Invoke inv;
  inv.command = std::string(command);
  // The bytes travel in raw and the JSON payload is null.
  inv.payload = nullptr;
  inv.raw = std::move(bytes);
  inv.window = std::string(label);
  return submit(std::move(inv));
}

InvokeTicket HeadlessShell::invoke_from_foreign_page(std::string_view label, std::string_view command,
                                                     Json payload) {
  Invoke inv;
  inv.command = std::string(command);
  inv.payload = std::move(payload);
  inv.window = std::string(label);
  // The only difference from invoke(): the call is marked as not coming from the app's own page.
  inv.own_page = false;
  return submit(std::move(inv));
}

// Gives the call a responder that fills the ticket, then dispatches it. Without a loop on another
// thread the handler runs before this returns, so the ticket may already hold its answer.
InvokeTicket HeadlessShell::submit(Invoke inv) {
  InvokeTicket t;
  inv.app = this;
  inv.reply = Responder([st = t.st_](InvokeAnswer a) {
    // The page awaits a written value as the value it reads back to.
    if (a.kind == InvokeAnswer::Kind::written) {
      auto value = json_parse(a.text);
      // A written text of "5" becomes the number 5 with kind value. Text that does not parse keeps
      // its kind and is passed on as it is.
      if (value) {
        a.kind = InvokeAnswer::Kind::value;
        a.value = std::move(*value);
        a.text.clear();
      }
    }
    {
      std::lock_guard lock(st->mu);
      st->answer = std::move(a);
    }
    st->cv.notify_all();
  });
  if (off_loop()) {
    // std::function needs a copyable callable, so the call is held by a shared_ptr and moved out
    // when the queued work runs.
    auto holder = std::make_shared<Invoke>(std::move(inv));
    post([this, holder] { dispatch_invoke(std::move(*holder)); });
  } else {
    dispatch_invoke(std::move(inv));
  }
  return t;
}

void HeadlessShell::dispatch_invoke(Invoke inv) { dispatch_command(handler_, std::move(inv)); }

// Returns copies in the order they were recorded. Entries outlive their window: only
// clear_events() removes them.
std::vector<RecordedEvent> HeadlessShell::events(std::string_view label) const {
  std::lock_guard lock(mu_);
  std::vector<RecordedEvent> out;
  for (const auto& e : events_)
    if (e.window == label) out.push_back(e);
  return out;
}

std::vector<RecordedEvent> HeadlessShell::all_events() const {
  std::lock_guard lock(mu_);
  return events_;
}

void HeadlessShell::clear_events() {
  std::lock_guard lock(mu_);
  events_.clear();
}

AssetResponse HeadlessShell::fetch_asset(std::string_view path) const {
  // Without a provider each path answers 404 with nothing in it.
  if (!assets_) return AssetResponse{404, {}, {}};
  return assets_(path);
}

}  // namespace qs
