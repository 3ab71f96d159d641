/*
 * Routes commands and events between pages and the program. dispatch_command sends names starting
 * with "plugin:" to dispatch_builtin, which asks the policy, finds the row in kBuiltins and runs
 * its body; other names go to the program's handler. Answers leave through a Responder, which
 * passes on at most one. Handlers, policy and updater settings sit behind base_mu_; they are
 * copied out under it and used after it is released. A ShellRef reaches the Shell until end_refs,
 * and restart only sets a flag and exits, leaving the exec to restart_if_requested.
 */
#include "platform/shell.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>

#include "base/log.h"
#include "platform/process.h"

namespace qs {

std::string error_envelope(std::string_view text, ErrorKind kind, std::string_view code) {
  Json envelope{{"k", "e"}, {"v", std::string(text)}, {"kind", std::string(error_kind_name(kind))}};
  // The "code" key is present only when there is a code, so a reader must allow for its absence.
  if (!code.empty()) envelope["code"] = std::string(code);
  return json_write(envelope);
}

// Splices text that is already JSON into the value envelope without parsing it, so `written` must
// be one complete JSON value. "[1,2]" becomes {"k":"v","v":[1,2]}, 13 + 5 + 1 = 19 bytes, which is
// what is reserved.
std::string written_envelope(std::string_view written) {
  static constexpr std::string_view kOpen = "{\"k\":\"v\",\"v\":";
  std::string out;
  out.reserve(kOpen.size() + written.size() + 1);
  out += kOpen;
  out += written;
  out.push_back('}');
  return out;
}

Responder::Responder(Sink sink) : state_(kOpen), sink_(std::move(sink)) {}

// The exchange takes the state and closes the source in one step: a moved-from Responder is in
// kNoChannel and every later answer through it returns false.
Responder::Responder(Responder&& o) noexcept
    : state_(o.state_.exchange(kNoChannel, std::memory_order_acq_rel)), sink_(std::move(o.sink_)) {}

Responder& Responder::operator=(Responder&& o) noexcept {
  if (this != &o) {
    // The sink is in place before the state is published, so whoever sees kOpen here also finds
    // the sink.
    sink_ = std::move(o.sink_);
    state_.store(o.state_.exchange(kNoChannel, std::memory_order_acq_rel), std::memory_order_release);
  }
  return *this;
}

// Every way of answering ends here. The compare-exchange lets just one caller go from kOpen to
// kAnswered, even when two threads answer at once; the others get false and their answer is
// dropped. True means that this call won, also when there is no sink to pass the answer to.
bool Responder::answer(InvokeAnswer a) {
  std::uint8_t open = kOpen;
  if (!state_.compare_exchange_strong(open, kAnswered, std::memory_order_acq_rel)) return false;
  if (sink_) sink_(std::move(a));
  return true;
}

bool Responder::ok(Json value) {
  InvokeAnswer a;
  a.kind = InvokeAnswer::Kind::value;
  a.value = std::move(value);
  return answer(std::move(a));
}

// Plain text leaves error_kind and error_code of the answer at their defaults; the overload taking
// an Error fills them in.
bool Responder::fail(std::string text) {
  InvokeAnswer a;
  a.kind = InvokeAnswer::Kind::error;
  a.error = std::move(text);
  return answer(std::move(a));
}

bool Responder::fail(Error error) {
  InvokeAnswer a;
  a.kind = InvokeAnswer::Kind::error;
  a.error = std::move(error.message);
  a.error_kind = error.kind;
  a.error_code = std::string(error.code);
  return answer(std::move(a));
}

// An error whose content is a JSON value instead of text.
bool Responder::fail_value(Json value) {
  InvokeAnswer a;
  a.kind = InvokeAnswer::Kind::error_value;
  a.value = std::move(value);
  return answer(std::move(a));
}

bool Responder::bytes(std::vector<std::uint8_t> data) {
  InvokeAnswer a;
  a.kind = InvokeAnswer::Kind::bytes;
  a.bytes = std::move(data);
  return answer(std::move(a));
}

// For a value the caller has already serialised: the text goes on as it is, unparsed.
bool Responder::written(std::string json_text) {
  InvokeAnswer a;
  a.kind = InvokeAnswer::Kind::written;
  a.text = std::move(json_text);
  return answer(std::move(a));
}

// Also true for a moved-from Responder, since anything other than kOpen counts.
bool Responder::answered() const { return state_.load(std::memory_order_acquire) != kOpen; }

Error command_not_found(std::string_view command) {
  return fail(ErrorKind::NoCommand, command_not_found_text(command));
}

std::string command_not_found_text(std::string_view command) {
  std::string s = "Command ";
  s.append(command);
  s += " not found";
  return s;
}

// Success means that xdg-open was started. Its exit status is not looked at, so a URL that nothing
// can open still counts as success here.
Status spawn_xdg_open(std::string_view url) {
  auto pid = spawn_detached("xdg-open", {std::string(url)});
  if (!pid) return fail("xdg-open: " + pid.message());
  return {};
}

namespace {

// The owner's answer, given once; dropped unanswered it is Cancel.
struct DialogAnswer {
  std::promise<bool> promise;
  std::atomic<bool> given{false};
  void give(bool ok) {
    // Only the first call may set the promise: a second set_value would throw, and the destructor
    // always makes one more call.
    if (!given.exchange(true)) promise.set_value(ok);
  }
  ~DialogAnswer() { give(false); }
};

}  // namespace

// Blocks the calling thread until the dialog is answered, so it must not run on a thread the shell
// needs to show the dialog or to deliver its answer.
bool wait_for_dialog(Shell& app, MessageDialog dialog) {
  auto answer = std::make_shared<DialogAnswer>();
  std::future<bool> agreed = answer->promise.get_future();
  app.message_dialog(std::move(dialog), [answer](bool ok) { answer->give(ok); });
  // From here only the callback keeps the answer alive. If the shell drops the callback without
  // calling it, the destructor gives false and get() returns; with this reference still held it
  // would wait for ever.
  answer.reset();
  return agreed.get();
}

// ---------------------------------------------------------------------------

std::string_view window_op_name(const WindowOp& op) {
  struct Name {
    std::string_view operator()(const window_op::Focus&) const { return "focus"; }
    std::string_view operator()(const window_op::Center&) const { return "center"; }
    std::string_view operator()(const window_op::Minimize&) const { return "minimize"; }
    std::string_view operator()(const window_op::Unminimize&) const { return "unminimize"; }
    std::string_view operator()(const window_op::Maximize&) const { return "maximize"; }
    std::string_view operator()(const window_op::Unmaximize&) const { return "unmaximize"; }
    std::string_view operator()(const window_op::ToggleMaximize&) const { return "toggle_maximize"; }
    std::string_view operator()(const window_op::StartDragging&) const { return "start_dragging"; }
    std::string_view operator()(const window_op::RequestAttention&) const { return "request_user_attention"; }
    std::string_view operator()(const window_op::ToggleDevtools&) const { return "toggle_devtools"; }
    std::string_view operator()(const window_op::SetPosition&) const { return "set_position"; }
    std::string_view operator()(const window_op::SetSize&) const { return "set_size"; }
    std::string_view operator()(const window_op::SetMinSize&) const { return "set_min_size"; }
    std::string_view operator()(const window_op::SetTitle&) const { return "set_title"; }
    std::string_view operator()(const window_op::SetAlwaysOnTop&) const { return "set_always_on_top"; }
    std::string_view operator()(const window_op::SetDecorations&) const { return "set_decorations"; }
    std::string_view operator()(const window_op::SetResizable&) const { return "set_resizable"; }
    std::string_view operator()(const window_op::SetSkipTaskbar&) const { return "set_skip_taskbar"; }
    std::string_view operator()(const window_op::SetFullscreen&) const { return "set_fullscreen"; }
    std::string_view operator()(const window_op::SetContentProtected&) const { return "set_content_protected"; }
    std::string_view operator()(const window_op::SetInputRegion&) const { return "set_input_region"; }
  };
  return std::visit(Name{}, op);
}

// The prefix is the mark by which is_unsupported_text knows these errors again, so it has to stay
// at the very start of the text.
Error unsupported(std::string_view what) {
  std::string s(kUnsupportedPrefix);
  s.append(what);
  return fail(std::move(s));
}

// substr stops at the end of a shorter text, which then simply compares unequal.
bool is_unsupported_text(std::string_view error) { return error.substr(0, kUnsupportedPrefix.size()) == kUnsupportedPrefix; }

// ---------------------------------------------------------------------------
// Wiring kept by every shell

void Shell::set_window_event_listener(WindowEventListener listener) {
  std::lock_guard lock(base_mu_);
  base_window_listener_ = std::move(listener);
}

// One handler per label: setting another replaces it, and an empty one removes it. It runs after
// the general listener.
void Shell::set_window_handler(std::string_view label, WindowEventListener handler) {
  std::lock_guard lock(base_mu_);
  if (handler)
    window_handlers_[std::string(label)] = std::move(handler);
  else if (auto it = window_handlers_.find(label); it != window_handlers_.end())
    window_handlers_.erase(it);
}

void Shell::set_menu_handler(MenuHandler handler) {
  std::lock_guard lock(base_mu_);
  menu_handler_ = std::move(handler);
}

void Shell::set_tray_handler(TrayHandler handler) {
  std::lock_guard lock(base_mu_);
  tray_handler_ = std::move(handler);
}

void Shell::set_builtin_policy(BuiltinPolicy policy) {
  std::lock_guard lock(base_mu_);
  // The policy is replaced as a whole and never changed in place, so a command still running keeps
  // the one it started with.
  policy_ = std::make_shared<const BuiltinPolicy>(std::move(policy));
}

std::shared_ptr<const BuiltinPolicy> Shell::builtin_policy() const {
  std::lock_guard lock(base_mu_);
  return policy_;
}

void Shell::dispatch_window_event(const std::string& label, WindowEvent& event) {
  // Copies are taken under the lock and called without it. A listener may therefore call
  // set_window_handler or any other setter; with base_mu_ still held that would deadlock. For the
  // same reason a handler replaced meanwhile may run once more.
  WindowEventListener listener, handler;
  {
    std::lock_guard lock(base_mu_);
    listener = base_window_listener_;
    if (auto it = window_handlers_.find(label); it != window_handlers_.end()) handler = it->second;
  }
  // Listeners never throw into the loop; a failing one is logged.
  try {
    // Both get the same event by reference, so what the general listener changes in it is seen by
    // the window's handler.
    if (listener) listener(*this, label, event);
    if (handler) handler(*this, label, event);
  } catch (const std::exception& e) {
    log_line("shell", std::string("window event listener failed: ") + e.what());
  }
}

void Shell::dispatch_menu_event(const std::string& item_id) {
  MenuHandler handler;
  {
    // Copied out for the same reason as in dispatch_window_event: the handler may set another one
    // while it runs.
    std::lock_guard lock(base_mu_);
    handler = menu_handler_;
  }
  try {
    if (handler) handler(*this, item_id);
  } catch (const std::exception& e) {
    log_line("shell", std::string("menu handler failed: ") + e.what());
  }
}

void Shell::dispatch_tray_event(const TrayEvent& event) {
  TrayHandler handler;
  {
    std::lock_guard lock(base_mu_);
    handler = tray_handler_;
  }
  try {
    if (handler) handler(*this, event);
  } catch (const std::exception& e) {
    log_line("shell", std::string("tray handler failed: ") + e.what());
  }
}

void Shell::dispatch_command(CommandHandler& handler, Invoke&& inv) {
  // rfind with position 0 tests for a prefix only. Names starting this way never reach the
  // program's handler, not even when no built-in matches.
  if (inv.command.rfind("plugin:", 0) == 0) {
    dispatch_builtin(std::move(inv));
    return;
  }
  if (!handler) {
    inv.reply.fail(command_not_found(inv.command));
    return;
  }
  try {
    // A handler returns false for a name it does not know, and the page is then told that the
    // command was not found.
    if (!handler(std::move(inv))) inv.reply.fail(command_not_found(inv.command));
  } catch (const std::exception& e) {
    log_line("shell", std::string("command handler failed: ") + e.what());
  }
}

std::vector<Rect> Shell::work_areas() const {
  std::vector<Rect> out;
  for (const auto& m : monitors()) out.push_back(m.work_area);
  return out;
}

void Shell::set_window_icon(const RgbaImage&) {}

// The defaults for a shell that keeps no subscriptions: listening succeeds and unlistening does
// nothing.
Status Shell::listen(std::string_view, std::string_view, std::uint64_t) { return {}; }
void Shell::unlisten(std::string_view, std::string_view, std::uint64_t) {}

Status Shell::tray_create(std::string_view id, std::string_view tooltip) {
  TraySpec spec;
  spec.id = std::string(id);
  spec.tooltip = std::string(tooltip);
  return tray_create(spec);
}

Status Shell::open_path(const std::filesystem::path& path) { return spawn_xdg_open(path.string()); }

Status Shell::reveal_in_folder(const std::filesystem::path& path) {
  // xdg-open has no "select this file": the folder holding it opens.
  std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : path;
  // For "/home/me/a.txt" this opens "/home/me".
  return spawn_xdg_open(folder.string());
}

// ---------------------------------------------------------------------------
// Updater settings

namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a replacement that itself contains `from` is
  // not replaced again and the loop ends.
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

bool starts_with_ascii_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

// Endpoints are collected in a local object and stored only when all of them pass. One bad
// endpoint fails the call and leaves the former settings in force.
Status Shell::configure_updater(const UpdaterConfig& config) {
  UpdaterSettings settings;
  settings.pubkey = config.pubkey;
  for (const auto& templ : config.endpoints) {
    std::string url = templ;
    replace_all(url, "{{target}}", "linux");
    replace_all(url, "{{arch}}", "x86_64");
    replace_all(url, "{{current_version}}", config.current_version);
    // Checked after the placeholders are filled in, so the test is made on the URL that is stored.
    if (!config.insecure_transport && !starts_with_ascii_nocase(url, "https://"))
      return fail("The configured updater endpoint must use the `https` protocol: " + url);
    settings.endpoints.push_back(std::move(url));
  }
  std::lock_guard lock(base_mu_);
  updater_ = std::move(settings);
  return {};
}

// Gives access to the Shell for as long as the result lives. Its shared lock makes end_refs wait,
// so the Shell cannot go away under the holder; several holders can have it at once. The result
// has no shell when the reference was never bound or has ended, and callers must check for that.
ShellRef::Held ShellRef::held() const {
  Held h;
  if (!life_) return h;
  h.life_ = life_;
  h.lock_ = std::shared_lock(life_->mu);
  h.shell_ = life_->shell;
  // Nothing is left to protect, so the lock is not kept by an empty result.
  if (!h.shell_) h.lock_.unlock();
  return h;
}

Shell::Shell() {
  ref_.life_ = std::make_shared<ShellRef::Life>();
  ref_.life_->shell = this;
}

// This runs after the destructors of derived classes. One whose references must end while its own
// members still exist has to call end_refs itself; the second call only stores null again.
Shell::~Shell() { end_refs(); }

ShellRef Shell::ref() const { return ref_; }

void Shell::end_refs() {
  // Waits until each Held has been let go. A thread that still has one must not come here, as it
  // would wait for itself.
  std::unique_lock lock(ref_.life_->mu);
  ref_.life_->shell = nullptr;
}

std::optional<UpdaterSettings> Shell::updater() const {
  std::lock_guard lock(base_mu_);
  return updater_;
}

std::filesystem::path Shell::resource_dir() const {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An empty path means that the link could not be read. Otherwise "/opt/app/bin/app" gives
  // "/opt/app/bin/resources".
  if (ec) return {};
  return exe.parent_path() / "resources";
}

// ---------------------------------------------------------------------------
// Restart

void Shell::restart() {
  // Set before exit, so that the flag is already there when the shutdown reaches
  // restart_if_requested. The exit called here is the Shell's own.
  restart_.store(true);
  exit(0);
}

// Replaces the process image, so on success it does not return. Whatever must be saved or closed
// in order has to be done before this call.
void Shell::restart_if_requested() {
  if (!restart_.load()) return;
  std::string program = "/proc/self/exe";
  // An AppImage sets APPIMAGE to the path of the image file, whereas /proc/self/exe would name the
  // program inside its temporary mount.
  if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage) program = appimage;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  // The arguments in cmdline each end in a zero byte, and empty ones are kept: "a\0\0b\0" gives
  // "a", "" and "b".
  for (size_t at = 0; at < cmdline.size();) {
    size_t end = cmdline.find('\0', at);
    if (end == std::string::npos) end = cmdline.size();
    args.emplace_back(cmdline, at, end - at);
    at = end + 1;
  }
  if (args.empty()) args.push_back(program);
  std::vector<char*> argv;
  // The pointers lead into `args`, which must not change from here until the exec.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  // Reached only when execv failed; the caller then simply goes on.
  log_line("shell", "restart failed: " + std::string(std::strerror(errno)));
}

// ---------------------------------------------------------------------------
// Built-in commands

namespace {

using BuiltinBody = void (*)(Shell& app, Invoke& inv, const BuiltinPolicy& policy);

// The pointer leads into inv.payload and is good only while that stays unchanged. A payload that
// is no object, such as null or an array, has no members at all.
const Json* member(const Invoke& inv, std::string_view key) {
  if (!inv.payload.is_object()) return nullptr;
  auto it = inv.payload.find(std::string(key));
  if (it == inv.payload.end()) return nullptr;
  return &*it;
}

// A value of another type counts as missing: there is no conversion, so the number 5 is not taken
// as "5".
std::optional<std::string> text_arg(const Invoke& inv, std::string_view key) {
  const Json* v = member(inv, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// For "event" in "plugin:event|listen" the text ends in "command plugin:event|listen missing
// required key event". It is also used for arguments of the wrong type.
std::string missing_arg(const Invoke& inv, std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `" + inv.command + "`: command " + inv.command +
         " missing required key " + std::string(key);
}

// The window a window command is about: its `label` argument, else the
// caller's own window.
std::string target_label(const Invoke& inv) { return text_arg(inv, "label").value_or(inv.window); }

Json point_json(PhysicalPoint p) { return Json{{"x", p.x}, {"y", p.y}}; }
Json size_json(PhysicalSize s) { return Json{{"width", s.width}, {"height", s.height}}; }

Json monitor_json(const MonitorInfo& m) {
  return Json{{"name", m.name},
              {"size", Json{{"width", m.bounds.width}, {"height", m.bounds.height}}},
              {"position", Json{{"x", m.bounds.x}, {"y", m.bounds.y}}},
              {"workArea", Json{{"position", Json{{"x", m.work_area.x}, {"y", m.work_area.y}}},
                                {"size", Json{{"width", m.work_area.width}, {"height", m.work_area.height}}}}},
              {"scaleFactor", m.scale}};
}

Json monitor_or_null(const std::optional<MonitorInfo>& m) { return m ? monitor_json(*m) : Json(nullptr); }

// Answers with what `f` makes of the window's state, or with the error when there is none. `f`
// runs at once and returns the finished JSON value, so it need not keep the state.
template <class F>
void with_state(Shell& app, Invoke& inv, F f) {
  auto st = app.window_state(target_label(inv));
  if (!st) {
    inv.reply.fail(std::move(st).take_error());
    return;
  }
  inv.reply.ok(f(*st));
}

void answer_status(Invoke& inv, const Status& st) {
  // A success without a value is answered with null.
  if (st)
    inv.reply.ok(nullptr);
  else
    inv.reply.fail(st.error());
}

// A page's handler or event id: a whole number, not negative.
std::optional<std::uint64_t> id_arg(const Invoke& inv, std::string_view key) {
  const Json* v = member(inv, key);
  if (!v || !v->is_number_integer()) return std::nullopt;
  // Unsigned values are taken first, because one above the signed 64-bit range would not survive
  // the signed reading below. -1 is turned away and 0 is accepted.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  const std::int64_t n = v->get<std::int64_t>();
  if (n < 0) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

void event_listen(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  auto event = text_arg(inv, "event");
  auto id = id_arg(inv, "handler");
  if (!event) return (void)inv.reply.fail(missing_arg(inv, "event"));
  if (!id) return (void)inv.reply.fail(missing_arg(inv, "handler"));
  // Subscriptions belong to the calling window: inv.window is used and no `label` argument is
  // looked at.
  Status st = app.listen(inv.window, *event, *id);
  if (!st) return (void)inv.reply.fail(std::move(st).take_error());
  // The page's own handler id doubles as the event id, which event_unlisten later expects as
  // `eventId`.
  inv.reply.ok(*id);
}

void event_unlisten(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  auto event = text_arg(inv, "event");
  auto id = id_arg(inv, "eventId");
  if (!event) return (void)inv.reply.fail(missing_arg(inv, "event"));
  if (!id) return (void)inv.reply.fail(missing_arg(inv, "eventId"));
  app.unlisten(inv.window, *event, *id);
  inv.reply.ok(nullptr);
}

Json payload_arg(const Invoke& inv) {
  // The payload is optional; without one the event carries null.
  const Json* p = member(inv, "payload");
  return p ? *p : Json(nullptr);
}

void event_emit(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  auto event = text_arg(inv, "event");
  if (!event) return (void)inv.reply.fail(missing_arg(inv, "event"));
  app.emit_all(*event, payload_arg(inv));
  inv.reply.ok(nullptr);
}

void event_emit_to(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  auto event = text_arg(inv, "event");
  if (!event) return (void)inv.reply.fail(missing_arg(inv, "event"));
  // The target is either the label itself or an object holding it: "main" and {"label": "main"}
  // mean the same.
  const Json* target = member(inv, "target");
  std::string label;
  if (target && target->is_string())
    label = target->get<std::string>();
  else if (target && target->is_object() && target->contains("label") && (*target)["label"].is_string())
    label = (*target)["label"].get<std::string>();
  else
    return (void)inv.reply.fail(missing_arg(inv, "target"));
  answer_status(inv, app.emit_to(label, *event, payload_arg(inv)));
}

void window_labels(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  Json out = Json::array();
  for (const auto& w : app.windows()) out.push_back(w.label);
  inv.reply.ok(std::move(out));
}

void webview_list(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  Json out = Json::array();
  // Each window is listed as one webview that has the same label.
  for (const auto& w : app.windows()) out.push_back(Json{{"label", w.label}, {"windowLabel", w.label}});
  inv.reply.ok(std::move(out));
}

// Defines a built-in that answers with one expression over the window's state `s`. An expression
// with a comma needs its own outer parentheses, as in ((void)s, true), or the preprocessor would
// split it into two arguments; the (void)s marks `s` as used where the answer is fixed.
#define QS_STATE_QUERY(NAME, EXPR)                                                         \
  void NAME(Shell& app, Invoke& inv, const BuiltinPolicy&) {                               \
    with_state(app, inv, [](const WindowState& s) -> Json { return EXPR; });               \
  }
QS_STATE_QUERY(win_scale_factor, s.scale)
QS_STATE_QUERY(win_inner_size, size_json(s.inner_size))
QS_STATE_QUERY(win_outer_size, size_json(s.outer_size))
QS_STATE_QUERY(win_is_fullscreen, s.fullscreen)
QS_STATE_QUERY(win_is_minimized, s.minimized)
QS_STATE_QUERY(win_is_maximized, s.maximized)
QS_STATE_QUERY(win_is_focused, s.focused)
QS_STATE_QUERY(win_is_decorated, s.decorated)
QS_STATE_QUERY(win_is_resizable, s.resizable)
QS_STATE_QUERY(win_is_visible, s.visible)
QS_STATE_QUERY(win_is_always_on_top, s.always_on_top)
QS_STATE_QUERY(win_title, s.title)
QS_STATE_QUERY(win_true, ((void)s, true))
QS_STATE_QUERY(win_theme, ((void)s, "light"))
#undef QS_STATE_QUERY

// Where the system tells no positions, the answer says so rather than 0.
void position_query(Shell& app, Invoke& inv, bool inner) {
  auto st = app.window_state(target_label(inv));
  if (!st) return (void)inv.reply.fail(std::move(st).take_error());
  // Only the message is passed on, so the page gets a text that is_unsupported_text recognises.
  if (!st->position_known) return (void)inv.reply.fail(unsupported("window positions").message);
  inv.reply.ok(point_json(inner ? st->inner_position : st->outer_position));
}
void win_inner_position(Shell& app, Invoke& inv, const BuiltinPolicy&) { position_query(app, inv, true); }
void win_outer_position(Shell& app, Invoke& inv, const BuiltinPolicy&) { position_query(app, inv, false); }

void win_current_monitor(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  auto m = app.current_monitor(target_label(inv));
  if (!m) return (void)inv.reply.fail(std::move(m).take_error());
  // No monitor is a success answered with null, not an error.
  inv.reply.ok(monitor_or_null(*m));
}

void win_primary_monitor(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  auto m = app.primary_monitor();
  if (!m) return (void)inv.reply.fail(std::move(m).take_error());
  inv.reply.ok(monitor_or_null(*m));
}

void win_available_monitors(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  Json out = Json::array();
  for (const auto& m : app.monitors()) out.push_back(monitor_json(m));
  inv.reply.ok(std::move(out));
}

void win_monitor_from_point(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  const Json* x = member(inv, "x");
  const Json* y = member(inv, "y");
  if (!x || !x->is_number()) return (void)inv.reply.fail(missing_arg(inv, "x"));
  if (!y || !y->is_number()) return (void)inv.reply.fail(missing_arg(inv, "y"));
  const double px = x->get<double>(), py = y->get<double>();
  for (const auto& m : app.monitors()) {
    const Rect& b = m.bounds;
    // The right and bottom edges are outside. With two monitors side by side, each 1920 wide, x =
    // 1919.5 is on the first and x = 1920 on the second, so no point on the shared edge counts for
    // both.
    if (px >= b.x && py >= b.y && px < b.x + b.width && py < b.y + b.height) return (void)inv.reply.ok(monitor_json(m));
  }
  inv.reply.ok(nullptr);
}

void win_cursor_position(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  auto p = app.cursor_position();
  if (!p) return (void)inv.reply.fail(std::move(p).take_error());
  // Two layers: the outer one is a failed query, the inner one a query that worked but found no
  // position.
  if (!*p) return (void)inv.reply.fail("the pointer position is not known");
  inv.reply.ok(point_json(**p));
}

void win_set_position(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  // {"value": {"Physical": {"x", "y"}}} or {"value": {"Logical": {...}}}
  const Json* value = member(inv, "value");
  WindowPosition pos;
  const Json* xy = nullptr;
  if (value && value->is_object()) {
    // "Physical" wins when both are present; `logical` is set only for the other form, so
    // set_position can tell the units apart.
    if (value->contains("Physical")) {
      xy = &(*value)["Physical"];
    } else if (value->contains("Logical")) {
      xy = &(*value)["Logical"];
      pos.logical = true;
    }
  }
  if (!xy || !xy->is_object() || !xy->contains("x") || !xy->contains("y") || !(*xy)["x"].is_number() ||
      !(*xy)["y"].is_number())
    return (void)inv.reply.fail(missing_arg(inv, "value"));
  pos.x = (*xy)["x"].get<double>();
  pos.y = (*xy)["y"].get<double>();
  answer_status(inv, app.set_position(target_label(inv), pos));
}

void win_start_dragging(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  answer_status(inv, app.window_do(target_label(inv), window_op::StartDragging{}));
}

void win_request_attention(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  answer_status(inv, app.window_do(target_label(inv), window_op::RequestAttention{}));
}

void win_toggle_maximize(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  answer_status(inv, app.window_do(target_label(inv), window_op::ToggleMaximize{}));
}

void webview_toggle_devtools(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  answer_status(inv, app.window_do(target_label(inv), window_op::ToggleDevtools{}));
}

void app_name(Shell&, Invoke& inv, const BuiltinPolicy& p) { inv.reply.ok(p.app_name); }
void app_version(Shell&, Invoke& inv, const BuiltinPolicy& p) { inv.reply.ok(p.app_version); }
void app_identifier(Shell&, Invoke& inv, const BuiltinPolicy& p) { inv.reply.ok(p.identifier); }
void app_shell_version(Shell&, Invoke& inv, const BuiltinPolicy&) { inv.reply.ok("1.0.0"); }
void app_multiple_windows(Shell&, Invoke& inv, const BuiltinPolicy&) { inv.reply.ok(true); }

MessageDialog::Kind dialog_kind(const std::optional<std::string>& k) {
  // An absent kind equals neither text, so it becomes info like an unknown one.
  if (k == "warning") return MessageDialog::Kind::warning;
  if (k == "error") return MessageDialog::Kind::error;
  return MessageDialog::Kind::info;
}

void dialog_message(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  auto text = text_arg(inv, "message");
  if (!text) return (void)inv.reply.fail(missing_arg(inv, "message"));
  MessageDialog d;
  d.text = *text;
  d.title = text_arg(inv, "title").value_or("");
  d.kind = dialog_kind(text_arg(inv, "kind"));
  const std::string buttons = text_arg(inv, "buttons").value_or("Ok");
  d.buttons = buttons == "OkCancel" ? MessageDialog::Buttons::ok_cancel
              : buttons == "YesNo"  ? MessageDialog::Buttons::yes_no
                                    : MessageDialog::Buttons::ok;
  d.ok_label = text_arg(inv, "okButtonLabel").value_or("");
  d.cancel_label = text_arg(inv, "cancelButtonLabel").value_or("");
  d.parent = inv.window;
  // Responder can only be moved, while the callback may have to be copied; the shared holder
  // allows both. The answer comes later, possibly after this function has returned, and `inv` no
  // longer has a usable reply.
  auto reply = std::make_shared<Responder>(std::move(inv.reply));
  app.message_dialog(std::move(d), [reply](bool accepted) { reply->ok(accepted); });
}

void file_dialog_builtin(Shell& app, Invoke& inv, bool save) {
  const Json* options = member(inv, "options");
  const Json opts = options && options->is_object() ? *options : Json::object();
  auto text_of = [&](const char* k) -> std::string {
    // A missing key and one of the wrong type both give the empty string, so a malformed option is
    // ignored and does not fail the call.
    return opts.contains(k) && opts[k].is_string() ? opts[k].get<std::string>() : std::string();
  };
  auto flag_of = [&](const char* k) { return opts.contains(k) && opts[k].is_boolean() && opts[k].get<bool>(); };
  FileDialog d;
  d.save = save;
  d.title = text_of("title");
  d.default_path = text_of("defaultPath");
  // Choosing folders or several files applies to opening only; a save dialog drops both flags.
  d.directory = !save && flag_of("directory");
  d.multiple = !save && flag_of("multiple");
  if (opts.contains("filters") && opts["filters"].is_array())
    for (const auto& f : opts["filters"]) {
      // A filter without a usable name is left out; one without extensions is kept with an empty
      // list.
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string()) continue;
      std::vector<std::string> exts;
      if (f.contains("extensions") && f["extensions"].is_array())
        for (const auto& e : f["extensions"])
          if (e.is_string()) exts.push_back(e.get<std::string>());
      d.filters.emplace_back(f["name"].get<std::string>(), std::move(exts));
    }
  d.parent = inv.window;
  // Read before `d` is moved away, as the callback needs it to choose the form of the answer.
  const bool many = d.multiple;
  auto reply = std::make_shared<Responder>(std::move(inv.reply));
  app.file_dialog(std::move(d), [reply, many](std::optional<std::vector<std::string>> paths) {
    // Cancelled, or nothing chosen, gives null. Otherwise a single choice is answered as one
    // string and a multiple one as an array, even when it holds just one path.
    if (!paths || paths->empty()) return (void)reply->ok(nullptr);
    if (!many) return (void)reply->ok(paths->front());
    Json out = Json::array();
    for (auto& p : *paths) out.push_back(std::move(p));
    reply->ok(std::move(out));
  });
}

void dialog_open(Shell& app, Invoke& inv, const BuiltinPolicy&) { file_dialog_builtin(app, inv, false); }
void dialog_save(Shell& app, Invoke& inv, const BuiltinPolicy&) { file_dialog_builtin(app, inv, true); }

void opener_open_url(Shell& app, Invoke& inv, const BuiltinPolicy& policy) {
  auto url = text_arg(inv, "url");
  if (!url) return (void)inv.reply.fail(missing_arg(inv, "url"));
  // A policy without opener_allows refuses every URL.
  if (!policy.opener_allows || !policy.opener_allows(*url)) return (void)inv.reply.fail("Not allowed to open url " + *url);
  answer_status(inv, app.open_external(*url));
}

void opener_reveal(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  std::optional<std::string> path = text_arg(inv, "path");
  // `path` wins over `paths`, and of `paths` only the first entry is shown.
  if (const Json* paths = member(inv, "paths"); !path && paths && paths->is_array() && !paths->empty() &&
                                                (*paths)[0].is_string())
    path = (*paths)[0].get<std::string>();
  if (!path) return (void)inv.reply.fail(missing_arg(inv, "path"));
  answer_status(inv, app.reveal_in_folder(*path));
}

void process_restart(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  // Answered first, since the shutdown started by the next call may leave no chance to do it.
  inv.reply.ok(nullptr);
  app.restart();
}

void process_exit(Shell& app, Invoke& inv, const BuiltinPolicy&) {
  const Json* code = member(inv, "code");
  // Read before the shutdown starts; a missing code or one that is not a whole number means 0.
  int c = code && code->is_number_integer() ? code->get<int>() : 0;
  inv.reply.ok(nullptr);
  app.exit(c);
}

// Ties a full command name to its body. dispatch_builtin takes the first row whose key is equal,
// so each key should appear once; several keys may share a body, as is_maximizable does with
// is_resizable.
struct BuiltinRow {
  std::string_view key;
  BuiltinBody body;
};

// Built-ins that the program's pages use; every other granted key answers
// that it is not available here.
constexpr BuiltinRow kBuiltins[] = {
    {"plugin:event|listen", event_listen},
    {"plugin:event|unlisten", event_unlisten},
    {"plugin:event|emit", event_emit},
    {"plugin:event|emit_to", event_emit_to},
    {"plugin:window|get_all_windows", window_labels},
    {"plugin:window|scale_factor", win_scale_factor},
    {"plugin:window|inner_position", win_inner_position},
    {"plugin:window|outer_position", win_outer_position},
    {"plugin:window|inner_size", win_inner_size},
    {"plugin:window|outer_size", win_outer_size},
    {"plugin:window|is_fullscreen", win_is_fullscreen},
    {"plugin:window|is_minimized", win_is_minimized},
    {"plugin:window|is_maximized", win_is_maximized},
    {"plugin:window|is_focused", win_is_focused},
    {"plugin:window|is_decorated", win_is_decorated},
    {"plugin:window|is_resizable", win_is_resizable},
    {"plugin:window|is_maximizable", win_is_resizable},
    {"plugin:window|is_minimizable", win_true},
    {"plugin:window|is_closable", win_true},
    {"plugin:window|is_visible", win_is_visible},
    {"plugin:window|is_enabled", win_true},
    {"plugin:window|title", win_title},
    {"plugin:window|current_monitor", win_current_monitor},
    {"plugin:window|primary_monitor", win_primary_monitor},
    {"plugin:window|monitor_from_point", win_monitor_from_point},
    {"plugin:window|available_monitors", win_available_monitors},
    {"plugin:window|cursor_position", win_cursor_position},
    {"plugin:window|theme", win_theme},
    {"plugin:window|is_always_on_top", win_is_always_on_top},
    {"plugin:window|internal_toggle_maximize", win_toggle_maximize},
    {"plugin:window|set_position", win_set_position},
    {"plugin:window|start_dragging", win_start_dragging},
    {"plugin:window|request_user_attention", win_request_attention},
    {"plugin:webview|get_all_webviews", webview_list},
    {"plugin:webview|webview_position", win_inner_position},
    {"plugin:webview|webview_size", win_inner_size},
    {"plugin:webview|internal_toggle_devtools", webview_toggle_devtools},
    {"plugin:app|name", app_name},
    {"plugin:app|version", app_version},
    {"plugin:app|identifier", app_identifier},
    {"plugin:app|shell_version", app_shell_version},
    {"plugin:app|supports_multiple_windows", app_multiple_windows},
    {"plugin:dialog|message", dialog_message},
    {"plugin:dialog|open", dialog_open},
    {"plugin:dialog|save", dialog_save},
    {"plugin:opener|open_url", opener_open_url},
    {"plugin:opener|reveal_item_in_dir", opener_reveal},
    {"plugin:process|restart", process_restart},
    {"plugin:process|exit", process_exit},
};

}  // namespace

void Shell::dispatch_builtin(Invoke&& inv) {
  // Holds the policy alive through the whole call, even if set_builtin_policy replaces it
  // meanwhile.
  std::shared_ptr<const BuiltinPolicy> policy;
  {
    std::lock_guard lock(base_mu_);
    policy = policy_;
  }
  // A shell without a policy has no built-in commands at all.
  if (!policy || !policy->refusal) return (void)inv.reply.fail(command_not_found(inv.command));
  // The policy is asked before the table, so a page without the grant gets the refusal whether or
  // not the command exists.
  if (auto refusal = policy->refusal(inv.command, inv.window, inv.own_page)) return (void)inv.reply.fail(*refusal);
  // Set before the body runs, so that the body finds the Shell in `inv` as well.
  inv.app = this;
  for (const auto& row : kBuiltins)
    if (row.key == inv.command) {
      try {
        row.body(*this, inv, *policy);
      } catch (const std::exception& e) {
        log_line("shell", std::string("built-in command failed: ") + e.what());
        // Does nothing when the body has already answered or has moved the reply into a dialog
        // callback, so a late exception cannot cause a second answer.
        inv.reply.fail(std::string(inv.command) + " failed");
      }
      return;
    }
  // Reached by names that the policy grants but the table does not hold.
  inv.reply.fail(inv.command + " is not available on this system");
}

}  // namespace qs
