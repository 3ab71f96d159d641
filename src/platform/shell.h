#pragma once
// The desktop shell layer: windows by label, events to pages, managed state,
// the one command handler, run-loop and window listeners, the setup hook,
// the URL opener, a tray and the asset provider behind the pages' scheme.
//
// The program talks to the shell only through `Shell`. The headless shell
// (headless_shell.h) keeps windows as records and is what tests and a run
// without a display use; a web-view shell maps the same operations onto a
// custom URI scheme (assets), a script message handler (invokes) and script
// evaluation (events).
//
// Threads: the shell's event loop runs on the thread that calls run(); the
// command handler, the listeners and the setup hook are called there, one at
// a time. emit(), windows(), state() and the Responder may be used from any
// thread; window, tray and dialog operations and exit() are safe from any
// thread too (a desktop shell carries them out on its loop and a caller on
// another thread waits a few seconds at most for the outcome).
//
// Geometry is in physical pixels unless a name says logical (physical =
// logical x the monitor's scale factor).
//
// Built-in commands ("plugin:<set>|<command>") are answered by the shell
// itself (shell.cpp) after the built-in policy granted them to the calling
// window; every other command goes to the one command handler.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/inline_function.h"
#include "base/json.h"
#include "base/result.h"

namespace qs {

class Shell;

// The labels of the program's windows.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kMiniWindow = "mini";
inline constexpr std::string_view kStandbyWindow = "standby";
inline constexpr std::string_view kCompanionWindow = "tavik-companion";

// How a page's message channel is written as an argument value.
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// The scheme under which the pages and their files are served.
inline constexpr std::string_view kAssetScheme = "quill";

// ---------------------------------------------------------------------------
// Answers

// One answer to an invoke: a JSON value, a failure text (the page's promise
// is rejected with it as a JSON string), a failure carrying a JSON value
// (rejected with that value) or raw bytes (received as a byte buffer). A
// failure text travels with its kind, which is what the page decides by.
// A value may come already written as compact JSON text (`written`): the
// page receives it as it would the value.
struct InvokeAnswer {
  enum class Kind { value, error, error_value, bytes, written };
  Kind kind = Kind::value;
  Json value;                       // kind == value or error_value
  std::string error;                // kind == error
  ErrorKind error_kind = ErrorKind::Failed;  // kind == error
  std::string error_code;                    // kind == error: the refusal's name where it has one (Error::code)
  std::vector<std::uint8_t> bytes;  // kind == bytes
  std::string text;                 // kind == written

  bool is_error() const { return kind == Kind::error || kind == Kind::error_value; }
};

// A failure text's envelope as the page's bridge reads it:
// {"k":"e","v":text,"kind":the kind's name}, and "code" with the refusal's
// name where it has one.
std::string error_envelope(std::string_view text, ErrorKind kind = ErrorKind::Failed, std::string_view code = {});
// A value written already, in its envelope: {"k":"v","v":written}.
std::string written_envelope(std::string_view written);

// The reply channel of one invoke. It takes exactly one answer; later
// answers are dropped and reported false. Move-only; safe to answer from
// any thread. A small sink is kept inside the responder itself, so that
// opening the channel allocates nothing.
class Responder {
 public:
  using Sink = InlineFunction<void(InvokeAnswer), 48>;

  Responder() = default;
  explicit Responder(Sink sink);
  Responder(Responder&& o) noexcept;
  Responder& operator=(Responder&& o) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  bool ok(Json value);
  bool fail(std::string text);
  bool fail(Error error);
  bool fail_value(Json value);
  bool bytes(std::vector<std::uint8_t> data);
  // A value already written as compact JSON text.
  bool written(std::string json_text);
  bool answer(InvokeAnswer a);

  // True once an answer went out (or when there is no channel at all).
  bool answered() const;

 private:
  enum State : std::uint8_t { kNoChannel, kOpen, kAnswered };
  std::atomic<std::uint8_t> state_{kNoChannel};
  Sink sink_;
};

// ---------------------------------------------------------------------------
// Managed state: one value per type, registered at start-up, shared by every
// invoke.

class StateRegistry {
 public:
  // Registers `value` for T. False (and nothing changes) when T is already
  // managed.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mu_);
    return map_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
  }
  template <class T>
  std::shared_ptr<T> get() const {
    std::shared_lock lock(mu_);
    auto it = map_.find(std::type_index(typeid(T)));
    if (it == map_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }
  template <class T>
  bool has() const {
    return get<T>() != nullptr;
  }

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> map_;
};

// ---------------------------------------------------------------------------
// Invokes

// One call of a page. `window` is the label of the window whose page sent
// it, set by the shell and never taken from the payload.
struct Invoke {
  std::string command;
  // Usually an object keyed by the lower camel case argument names.
  Json payload;
  // Set when the page passed raw bytes as the whole payload; `payload` is
  // then null.
  std::optional<std::vector<std::uint8_t>> raw;
  std::string window;
  // True when the call came from a top-level page served under the asset
  // scheme (never from a remote page); built-in commands need it.
  bool own_page = true;
  Shell* app = nullptr;  // the application handle
  Responder reply;
};

// The one command handler. It returns true when it took the invoke (and so
// answers it, now or later); it returns false without touching the invoke
// when no command of that name exists, and the shell then answers
// "Command " + name + " not found".
using CommandHandler = std::function<bool(Invoke&& invoke)>;

std::string command_not_found_text(std::string_view command);
// The shell's answer for such a name: that text, of kind NoCommand.
Error command_not_found(std::string_view command);

// ---------------------------------------------------------------------------
// Geometry

struct PhysicalPoint {
  int x = 0, y = 0;
  bool operator==(const PhysicalPoint&) const = default;
};
struct PhysicalSize {
  int width = 0, height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct MonitorInfo {
  std::string name;
  Rect bounds;     // the whole monitor
  Rect work_area;  // the part windows may use (without panels)
  double scale = 1.0;
  bool primary = false;
};

// A window position: physical pixels, or logical ones (multiplied by the
// scale of the window's monitor).
struct WindowPosition {
  double x = 0, y = 0;
  bool logical = false;
};
// An inner size: logical pixels, or physical ones.
struct WindowSize {
  double width = 0, height = 0;
  bool logical = true;
};

// What a window is now, in one answer.
struct WindowState {
  std::string label;
  std::string title;
  std::string url;
  PhysicalPoint outer_position, inner_position;
  PhysicalSize outer_size, inner_size;
  double scale = 1.0;
  bool visible = false, focused = false, minimized = false, maximized = false, fullscreen = false;
  bool decorated = true, resizable = true, always_on_top = false, skip_taskbar = false;
  bool transparent = false;
  // False where the system does not tell positions (native Wayland): the
  // positions above are then 0.
  bool position_known = true;
};

// ---------------------------------------------------------------------------
// Windows and events

struct WindowSpec {
  std::string label;
  std::string url;  // page path of the embedded assets ("index.html") or a full URL
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
  // A window that starts hidden loads its page, and so starts the web
  // process behind it, only when it is first shown.
  bool page_when_shown = false;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focus = true;
  // Where the window opens (outer position); none: where the system puts it.
  std::optional<WindowPosition> position;
  bool center = false;
  // See-through window and page background (the page draws what shows).
  bool transparent = false;
  bool shadow = true;
  bool fullscreen = false;
  // Left out of screen captures where the system can (see capabilities()).
  bool content_protected = false;
  // Scripts run in the top frame of every page of the window before the
  // page's own scripts.
  std::vector<std::string> init_scripts;
};

struct WindowRecord {
  std::string label;
  std::string url;
  std::string title;
  bool visible = false;
};

// An event of one window, as the window-event listener sees it.
struct WindowEvent {
  enum class Kind {
    close_requested, destroyed, focused, unfocused, moved, resized, scale_changed,
    // Files dragged from outside: in, over, out, dropped (paths set).
    drag_enter, drag_over, drag_leave, drop,
  };
  Kind kind = Kind::close_requested;
  PhysicalPoint position;       // moved; drag and drop: the pointer in the window
  PhysicalSize size;            // resized: the inner size
  double scale = 1.0;           // scale_changed
  std::vector<std::string> paths;  // drop: local paths in drop order
  // Holds back a close request: the window stays open.
  void prevent_close() { close_prevented = true; }
  bool close_prevented = false;
};

// An event of the application's run loop.
struct RunEvent {
  enum class Kind { ready, exit_requested, exit };
  Kind kind = Kind::ready;
  // For exit_requested: the exit code of the program's own exit request;
  // none for the shell's own request after the last window closed.
  std::optional<int> exit_code;
  // Holds back an exit request.
  void prevent_exit() { exit_prevented = true; }
  bool exit_prevented = false;
};

using WindowEventListener = std::function<void(Shell& app, const std::string& label, WindowEvent& event)>;
using RunEventListener = std::function<void(Shell& app, RunEvent& event)>;
using SetupHook = std::function<Status(Shell& app)>;

// ---------------------------------------------------------------------------
// Assets

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// Answers one request of a page for `path` (starting with "/", without the
// query) under the asset scheme.
using AssetProvider = std::function<AssetResponse(std::string_view path)>;

// ---------------------------------------------------------------------------
// Window operations: one request type per change, carried out by
// Shell::window_do (the convenience calls below wrap it).

namespace window_op {
struct Focus {};
struct Center {};
struct Minimize {};
struct Unminimize {};
struct Maximize {};
struct Unmaximize {};
struct ToggleMaximize {};
// Moves the window with the pointer while the button that was last
// pressed on it stays down.
struct StartDragging {};
struct RequestAttention {};
struct ToggleDevtools {};
struct SetPosition {
  WindowPosition position;
};
struct SetSize {
  WindowSize size;
};
struct SetMinSize {
  WindowSize size;
};
struct SetTitle {
  std::string title;
};
struct SetAlwaysOnTop {
  bool on = true;
};
struct SetDecorations {
  bool on = true;
};
struct SetResizable {
  bool on = true;
};
struct SetSkipTaskbar {
  bool on = true;
};
// On the named monitor, or on the window's own one when empty.
struct SetFullscreen {
  bool on = true;
  std::string monitor;
};
struct SetContentProtected {
  bool on = true;
};
// The part of the window that takes pointer input, in logical pixels of
// the window; none: the whole window; an empty list: nothing (clicks pass
// through to the windows beneath).
struct SetInputRegion {
  std::optional<std::vector<Rect>> rects;
};
}  // namespace window_op

using WindowOp =
    std::variant<window_op::Focus, window_op::Center, window_op::Minimize, window_op::Unminimize,
                 window_op::Maximize, window_op::Unmaximize, window_op::ToggleMaximize, window_op::StartDragging,
                 window_op::RequestAttention, window_op::ToggleDevtools, window_op::SetPosition, window_op::SetSize,
                 window_op::SetMinSize, window_op::SetTitle, window_op::SetAlwaysOnTop, window_op::SetDecorations,
                 window_op::SetResizable, window_op::SetSkipTaskbar, window_op::SetFullscreen,
                 window_op::SetContentProtected, window_op::SetInputRegion>;

// The operation's name as the call records of the headless shell show it
// ("set_position", "focus", ...).
std::string_view window_op_name(const WindowOp& op);

// The failure of an operation that this kind of display cannot do (for
// example placing a window on a Wayland session); callers tell it from
// other failures with is_unsupported().
inline constexpr std::string_view kUnsupportedPrefix = "unsupported on this display: ";
Error unsupported(std::string_view what);
bool is_unsupported_text(std::string_view error);
template <class R>
bool is_unsupported(const R& result) {
  return !result.ok() && is_unsupported_text(result.message());
}

// ---------------------------------------------------------------------------
// Tray and its menu

struct RgbaImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom
};

// One entry of the tray menu; ids are unique across the whole menu.
struct MenuEntry {
  enum class Kind { item, check, separator, submenu };
  Kind kind = Kind::item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuEntry> children;  // submenu
};

struct TraySpec {
  std::string id;
  RgbaImage icon;
  std::string tooltip;
  std::string title;  // the short text beside the icon, where the host draws one
  std::vector<MenuEntry> menu;
  bool menu_on_left_click = false;
};

struct TrayEvent {
  enum class Kind { left_click, middle_click, double_click };
  std::string id;
  Kind kind = Kind::left_click;
};

// A menu item chosen by the owner (never a change the program made).
using MenuHandler = std::function<void(Shell& app, const std::string& item_id)>;
using TrayHandler = std::function<void(Shell& app, const TrayEvent& event)>;

// ---------------------------------------------------------------------------
// Dialogs and notifications

struct MessageDialog {
  enum class Kind { info, warning, error };
  enum class Buttons { ok, ok_cancel, yes_no };
  std::string title;
  std::string text;
  Kind kind = Kind::info;
  Buttons buttons = Buttons::ok;
  std::string ok_label, cancel_label;
  std::string parent;  // window label; empty: none
};

struct FileDialog {
  bool save = false;
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::string default_path;
  // (name, extensions without dots)
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;
  std::string parent;
};

// The owner's answer: accepted (OK or Yes) or not.
using DialogDone = std::function<void(bool accepted)>;
// The chosen paths; none when cancelled.
using FileDialogDone = std::function<void(std::optional<std::vector<std::string>> paths)>;

struct Notification {
  std::string title;
  std::string body;
  bool sound = false;
};

// ---------------------------------------------------------------------------
// What this shell can do here, measured on the running display.

struct ShellCapabilities {
  std::string backend;  // "headless", "x11", "wayland"
  bool windows = false;
  // Operations a native Wayland session does not allow GTK 3.
  bool place_windows = false;
  bool read_positions = false;
  bool keep_on_top = false;
  bool skip_taskbar = false;
  bool pointer_position = false;
  bool primary_monitor = false;
  bool precise_work_areas = false;
  bool input_region = false;
  bool fullscreen = false;
  // See-through windows show what lies beneath only under a compositor.
  bool transparency = false;
  bool tray = false;
  // Hosts of the status-notifier protocol open the menu on a left click
  // themselves; the program never sees that click.
  bool tray_left_click_reaches_program = false;
  // Whether the host draws the tray title beside the icon; none: unknown.
  std::optional<bool> tray_draws_title;
  // Whether a notification server answered; none: not asked yet.
  std::optional<bool> notifications;
  bool content_protection = false;
  bool global_shortcut = false;
};

// ---------------------------------------------------------------------------
// Built-in commands

struct BuiltinPolicy {
  // The refusal text for a built-in command key called from the page of
  // window `label` (own_page: a top-level page of the asset scheme), or none
  // when it is granted.
  std::function<std::optional<std::string>(std::string_view key, std::string_view label, bool own_page)> refusal;
  // Whether the opener may open this address.
  std::function<bool(std::string_view url)> opener_allows;
  std::string app_name;
  std::string app_version;
  std::string identifier;
};

// The updater's settings as the description gives them.
struct UpdaterConfig {
  std::vector<std::string> endpoints;  // templates with {{target}}, {{arch}}, {{current_version}}
  std::string pubkey;
  bool insecure_transport = false;
  std::string current_version;
};
struct UpdaterSettings {
  std::vector<std::string> endpoints;  // filled in
  std::string pubkey;
};

// ---------------------------------------------------------------------------

// A shell as work on other threads holds it when that work may outlive the
// shell (a timer, a watcher thread): held() keeps the shell from going for
// as long as the caller keeps what it gives, and gives nothing once the
// shell has begun to go, so such work never calls into a shell that is
// being destroyed. What is held is let go before anything that waits long.
class ShellRef {
  struct Life {
    std::shared_mutex mu;
    Shell* shell = nullptr;
  };

 public:
  class Held {
   public:
    Shell* operator->() const { return shell_; }
    Shell& operator*() const { return *shell_; }
    explicit operator bool() const { return shell_ != nullptr; }

   private:
    friend class ShellRef;
    std::shared_ptr<Life> life_;
    std::shared_lock<std::shared_mutex> lock_;
    Shell* shell_ = nullptr;
  };

  Held held() const;

 private:
  friend class Shell;
  std::shared_ptr<Life> life_;
};

class Shell {
 public:
  Shell();
  virtual ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // How work on other threads holds this shell (ShellRef above).
  ShellRef ref() const;

  // --- wiring, before run() ---
  virtual void set_command_handler(CommandHandler handler) = 0;
  virtual void set_window_event_listener(WindowEventListener listener);
  virtual void set_run_event_listener(RunEventListener listener) = 0;
  virtual void set_setup_hook(SetupHook hook) = 0;
  virtual void set_asset_provider(AssetProvider provider) = 0;
  // The icon of every window that sets none of its own.
  virtual void set_window_icon(const RgbaImage& icon);

  StateRegistry& state() { return state_; }

  // The handler of one window's events, called after the window-event
  // listener; an empty function removes it.
  void set_window_handler(std::string_view label, WindowEventListener handler);
  void set_menu_handler(MenuHandler handler);
  void set_tray_handler(TrayHandler handler);
  void set_builtin_policy(BuiltinPolicy policy);

  // --- windows ---
  // Creates a window from the spec; fails when the label is taken.
  virtual Status create_window(const WindowSpec& spec) = 0;
  virtual std::optional<WindowRecord> window(std::string_view label) const = 0;
  virtual std::vector<WindowRecord> windows() const = 0;
  // Shows (and focuses) or hides a window; fails when there is none.
  virtual Status show_window(std::string_view label) = 0;
  virtual Status hide_window(std::string_view label) = 0;
  virtual Status set_window_url(std::string_view label, std::string_view url) = 0;
  // Closes a window as its close button does: the window-event listener
  // sees close_requested and may hold it back.
  virtual Status close_window(std::string_view label) = 0;
  // Destroys a window at once, without a close request.
  virtual Status destroy_window(std::string_view label) = 0;

  virtual Status window_do(std::string_view label, const WindowOp& op) = 0;
  virtual Result<WindowState> window_state(std::string_view label) const = 0;
  // In the system's order; empty when it cannot tell.
  virtual std::vector<MonitorInfo> monitors() const = 0;
  // The monitor that holds most of the window; none when it lies on none.
  virtual Result<std::optional<MonitorInfo>> current_monitor(std::string_view label) const = 0;
  virtual Result<std::optional<MonitorInfo>> primary_monitor() const = 0;
  // The pointer on the screen; none when the system does not tell.
  virtual Result<std::optional<PhysicalPoint>> cursor_position() const = 0;

  // The work areas of all monitors, in the system's order.
  std::vector<Rect> work_areas() const;

  Status focus_window(std::string_view label) { return window_do(label, window_op::Focus{}); }
  Status center_window(std::string_view label) { return window_do(label, window_op::Center{}); }
  Status set_position(std::string_view label, WindowPosition p) { return window_do(label, window_op::SetPosition{p}); }
  Status set_size(std::string_view label, WindowSize s) { return window_do(label, window_op::SetSize{s}); }
  Status set_title(std::string_view label, std::string title) {
    return window_do(label, window_op::SetTitle{std::move(title)});
  }
  Status set_always_on_top(std::string_view label, bool on) { return window_do(label, window_op::SetAlwaysOnTop{on}); }
  Status set_decorations(std::string_view label, bool on) { return window_do(label, window_op::SetDecorations{on}); }
  Status set_fullscreen(std::string_view label, bool on, std::string monitor = {}) {
    return window_do(label, window_op::SetFullscreen{on, std::move(monitor)});
  }
  Status set_input_region(std::string_view label, std::optional<std::vector<Rect>> rects) {
    return window_do(label, window_op::SetInputRegion{std::move(rects)});
  }

  // --- events to pages ---
  // Sends a named event to the window of `label`; fails when there is none.
  virtual Status emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;
  // Sends a named event to every window.
  virtual void emit_all(std::string_view event, const Json& payload) = 0;

  // --- message channels ---
  // A page may pass a channel it created as a command argument (the JSON
  // string kChannelPrefix + decimal id); the command posts messages on it,
  // which reach that page's channel callback in order.
  virtual Status send_to_channel(std::string_view label, std::uint64_t channel, const Json& message) = 0;

  // A page's event registrations ("plugin:event|listen"): events reach the
  // page's handler `handler` of window `label` only while it is listed.
  virtual Status listen(std::string_view label, std::string_view event, std::uint64_t handler);
  virtual void unlisten(std::string_view label, std::string_view event, std::uint64_t handler);

  // --- tray ---
  // Fails when the system has no tray (no status-notifier host), and then
  // no tray icon exists.
  virtual Status tray_create(const TraySpec& spec) = 0;
  Status tray_create(std::string_view id, std::string_view tooltip);
  virtual bool tray_exists(std::string_view id) const = 0;
  virtual void tray_remove(std::string_view id) = 0;
  virtual Status tray_set_icon(std::string_view id, const RgbaImage& icon) = 0;
  virtual Status tray_set_tooltip(std::string_view id, std::string_view text) = 0;
  virtual Status tray_set_title(std::string_view id, std::string_view text) = 0;
  virtual Status tray_set_menu_on_left_click(std::string_view id, bool on) = 0;
  // Menu entries by id, anywhere in the tray menu. A check mark set here
  // does not reach the menu handler.
  virtual Status menu_set_text(std::string_view item_id, std::string_view text) = 0;
  virtual Status menu_set_checked(std::string_view item_id, bool checked) = 0;
  virtual Status menu_set_enabled(std::string_view item_id, bool enabled) = 0;
  // Into the submenu `parent_id`, or the tray menu itself when it is empty.
  virtual Status menu_insert(std::string_view parent_id, std::size_t position, const MenuEntry& entry) = 0;
  virtual Status menu_remove(std::string_view item_id) = 0;

  // --- dialogs and notifications ---
  // Neither blocks the caller: the answer comes through `done`, on the
  // event-loop thread.
  virtual void message_dialog(MessageDialog dialog, DialogDone done) = 0;
  virtual void file_dialog(FileDialog dialog, FileDialogDone done) = 0;
  // Shown from a short-lived thread; failures are dropped.
  virtual void notify(Notification notification) = 0;

  virtual ShellCapabilities capabilities() const = 0;

  // --- opener ---
  // Opens a web address in the system's browser (the address is one
  // argument of the opener, never a shell line).
  virtual Status open_external(std::string_view url) = 0;
  // A local file or folder with its default program, and a file shown in
  // its folder.
  virtual Status open_path(const std::filesystem::path& path);
  virtual Status reveal_in_folder(const std::filesystem::path& path);

  // --- updater ---
  // Fills the endpoint templates ("linux", "x86_64", the running version);
  // refuses a plain-HTTP endpoint unless insecure transport is allowed.
  Status configure_updater(const UpdaterConfig& config);
  std::optional<UpdaterSettings> updater() const;

  // The application's resource folder ("resources" beside the program).
  std::filesystem::path resource_dir() const;

  // --- run loop ---
  // Runs `fn` on the event-loop thread (queued; safe from any thread).
  virtual void post(std::function<void()> fn) = 0;
  // The program's own exit request with an exit code. Safe from any thread.
  virtual void exit(int code) = 0;
  // The program's exit request, after which run() starts the program again
  // (/proc/self/exe, or $APPIMAGE, with the same arguments).
  void restart();
  bool restart_requested() const { return restart_.load(); }
  // Runs the setup hook, then the event loop on the calling thread until the
  // program exits; returns the exit code.
  virtual int run() = 0;
  // True on the thread that runs the event loop.
  virtual bool on_loop_thread() const = 0;

 protected:
  // Sends the event to the window-event listener, then to the window's own
  // handler. On the event-loop thread.
  void dispatch_window_event(const std::string& label, WindowEvent& event);
  void dispatch_menu_event(const std::string& item_id);
  void dispatch_tray_event(const TrayEvent& event);
  // Answers a built-in command ("plugin:..."): the policy's grant first.
  void dispatch_builtin(Invoke&& invoke);
  // Runs the one command handler, or the built-ins for "plugin:" names.
  void dispatch_command(CommandHandler& handler, Invoke&& invoke);
  // After the loop ended: replaces the process when a restart was asked.
  // Returns only when that failed.
  void restart_if_requested();
  std::shared_ptr<const BuiltinPolicy> builtin_policy() const;
  // The first step of every shell's destructor, while the whole object is
  // still there: waits for what work on other threads holds through a
  // ShellRef, and gives such work nothing from then on.
  void end_refs();

  StateRegistry state_;

 private:
  mutable std::mutex base_mu_;
  WindowEventListener base_window_listener_;
  std::map<std::string, WindowEventListener, std::less<>> window_handlers_;
  MenuHandler menu_handler_;
  TrayHandler tray_handler_;
  std::shared_ptr<const BuiltinPolicy> policy_;
  std::optional<UpdaterSettings> updater_;
  std::atomic<bool> restart_{false};
  ShellRef ref_;
};

// Opens `url` through xdg-open, started detached with an argument vector
// (never a shell).
Status spawn_xdg_open(std::string_view url);

// Shows a message box and waits on the calling thread, never the event
// loop, for the owner's answer: true for OK (or Yes). A box that goes away
// unanswered, closed with its window or the program quitting, is Cancel.
bool wait_for_dialog(Shell& app, MessageDialog dialog);

}  // namespace qs
