#include "platform/headless_shell.h"

#include <algorithm>
#include <exception>

#include "base/log.h"

namespace qs {

namespace {
Error no_window(std::string_view label) { return fail("no window labelled " + std::string(label)); }
}  // namespace

// ---------------------------------------------------------------------------

InvokeTicket::InvokeTicket() : st_(std::make_shared<State>()) {}

bool InvokeTicket::answered() const {
  std::lock_guard lock(st_->mu);
  return st_->answer.has_value();
}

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
HeadlessShell::~HeadlessShell() = default;

void HeadlessShell::set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }
void HeadlessShell::set_window_event_listener(WindowEventListener l) { window_listener_ = std::move(l); }
void HeadlessShell::set_run_event_listener(RunEventListener l) { run_listener_ = std::move(l); }
void HeadlessShell::set_setup_hook(SetupHook hook) { setup_ = std::move(hook); }
void HeadlessShell::set_asset_provider(AssetProvider provider) { assets_ = std::move(provider); }

Status HeadlessShell::create_window(const WindowSpec& spec) {
  std::lock_guard lock(mu_);
  if (windows_.count(spec.label)) return fail("a window labelled " + spec.label + " exists");
  windows_.emplace(spec.label, WindowRecord{spec.label, spec.url, spec.title, spec.visible});
  window_order_.push_back(spec.label);
  return {};
}

std::optional<WindowRecord> HeadlessShell::window(std::string_view label) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::vector<WindowRecord> HeadlessShell::windows() const {
  std::lock_guard lock(mu_);
  std::vector<WindowRecord> out;
  for (const auto& l : window_order_) out.push_back(windows_.find(l)->second);
  return out;
}

Status HeadlessShell::show_window(std::string_view label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  it->second.visible = true;
  return {};
}

Status HeadlessShell::hide_window(std::string_view label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  it->second.visible = false;
  return {};
}

Status HeadlessShell::set_window_url(std::string_view label, std::string_view url) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  it->second.url = std::string(url);
  return {};
}

bool HeadlessShell::off_loop() const {
  std::lock_guard lock(mu_);
  return loop_running_ && loop_thread_ != std::this_thread::get_id();
}

Status HeadlessShell::destroy_window(std::string_view label) {
  if (off_loop()) {
    if (!window(label)) return no_window(label);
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
  if (window_listener_) {
    WindowEvent ev;
    ev.kind = WindowEvent::Kind::destroyed;
    window_listener_(*this, l, ev);
  }
  // As a desktop shell does: the last window gone asks to exit, without a code.
  if (last) request_exit_without_code();
  return {};
}

Status HeadlessShell::close_window(std::string_view label) {
  if (!window(label)) return no_window(label);
  if (off_loop()) {
    post([this, l = std::string(label)] { (void)close_window(l); });
    return {};
  }
  std::string l(label);
  WindowEvent ev;
  ev.kind = WindowEvent::Kind::close_requested;
  if (window_listener_) window_listener_(*this, l, ev);
  if (ev.close_prevented) return {};
  return destroy_window(l);
}

Status HeadlessShell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  std::lock_guard lock(mu_);
  if (!windows_.count(label)) return no_window(label);
  events_.push_back(RecordedEvent{std::string(label), std::string(event), payload});
  return {};
}

void HeadlessShell::emit_all(std::string_view event, const Json& payload) {
  std::lock_guard lock(mu_);
  for (const auto& l : window_order_) events_.push_back(RecordedEvent{l, std::string(event), payload});
}

Status HeadlessShell::send_to_channel(std::string_view label, std::uint64_t channel, const Json& message) {
  return emit_to(label, "channel:" + std::to_string(channel), message);
}

Status HeadlessShell::tray_create(std::string_view id, std::string_view) {
  std::lock_guard lock(mu_);
  if (std::find(trays_.begin(), trays_.end(), id) == trays_.end()) trays_.emplace_back(id);
  return {};
}

bool HeadlessShell::tray_exists(std::string_view id) const {
  std::lock_guard lock(mu_);
  return std::find(trays_.begin(), trays_.end(), id) != trays_.end();
}

void HeadlessShell::tray_remove(std::string_view id) {
  std::lock_guard lock(mu_);
  trays_.erase(std::remove(trays_.begin(), trays_.end(), id), trays_.end());
}

Status HeadlessShell::open_external(std::string_view url) {
  bool system = false;
  {
    std::lock_guard lock(mu_);
    opened_.emplace_back(url);
    system = system_opener_;
  }
  if (system) return spawn_xdg_open(url);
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

bool HeadlessShell::on_loop_thread() const {
  std::lock_guard lock(mu_);
  return loop_running_ && loop_thread_ == std::this_thread::get_id();
}

void HeadlessShell::exit(int code) {
  post([this, code] { handle_exit_request(code); });
}

void HeadlessShell::request_exit_without_code() {
  post([this] { handle_exit_request(std::nullopt); });
}

void HeadlessShell::handle_exit_request(std::optional<int> code) {
  if (exited()) return;
  RunEvent ev;
  ev.kind = RunEvent::Kind::exit_requested;
  ev.exit_code = code;
  if (run_listener_) run_listener_(*this, ev);
  if (ev.exit_prevented) return;
  finish_exit(code.value_or(0));
}

void HeadlessShell::finish_exit(int code) {
  RunEvent ev;
  ev.kind = RunEvent::Kind::exit;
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
      fn();
    } catch (const std::exception& e) {
      log_line("shell", std::string("event-loop work failed: ") + e.what());
    }
  }
}

std::optional<int> HeadlessShell::pump() {
  run_queue();
  std::lock_guard lock(mu_);
  return exit_code_;
}

int HeadlessShell::run() {
  {
    std::lock_guard lock(mu_);
    loop_thread_ = std::this_thread::get_id();
    loop_running_ = true;
  }
  struct Stop {
    HeadlessShell* s;
    ~Stop() {
      std::lock_guard lock(s->mu_);
      s->loop_running_ = false;
    }
  } stop{this};

  if (setup_) {
    Status st = setup_(*this);
    if (!st) {
      log_line("shell", "setup failed: " + st.error());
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
    cv_.wait(lock, [&] { return exit_code_.has_value() || !queue_.empty(); });
    if (exit_code_) return *exit_code_;
  }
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
  inv.payload = nullptr;
  inv.raw = std::move(bytes);
  inv.window = std::string(label);
  return submit(std::move(inv));
}

InvokeTicket HeadlessShell::submit(Invoke inv) {
  InvokeTicket t;
  inv.app = this;
  inv.reply = Responder([st = t.st_](InvokeAnswer a) {
    {
      std::lock_guard lock(st->mu);
      st->answer = std::move(a);
    }
    st->cv.notify_all();
  });
  if (off_loop()) {
    auto holder = std::make_shared<Invoke>(std::move(inv));
    post([this, holder] { dispatch_invoke(std::move(*holder)); });
  } else {
    dispatch_invoke(std::move(inv));
  }
  return t;
}

void HeadlessShell::dispatch_invoke(Invoke inv) {
  if (!handler_) {
    inv.reply.fail(command_not_found_text(inv.command));
    return;
  }
  try {
    if (!handler_(std::move(inv))) inv.reply.fail(command_not_found_text(inv.command));
  } catch (const std::exception& e) {
    log_line("shell", std::string("command handler failed: ") + e.what());
  }
}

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
  if (!assets_) return AssetResponse{404, {}, {}};
  return assets_(path);
}

}  // namespace qs
