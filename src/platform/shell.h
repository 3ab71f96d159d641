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
// thread; window changes and exit() are safe from any thread too.
#include <atomic>
#include <cstdint>
#include <functional>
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
// (rejected with that value) or raw bytes (received as a byte buffer).
struct InvokeAnswer {
  enum class Kind { value, error, error_value, bytes };
  Kind kind = Kind::value;
  Json value;                       // kind == value or error_value
  std::string error;                // kind == error
  std::vector<std::uint8_t> bytes;  // kind == bytes

  bool is_error() const { return kind == Kind::error || kind == Kind::error_value; }
};

// The reply channel of one invoke. It takes exactly one answer; later
// answers are dropped and reported false. Move-only; safe to answer from
// any thread.
class Responder {
 public:
  using Sink = std::function<void(InvokeAnswer)>;

  Responder() = default;
  explicit Responder(Sink sink);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  bool ok(Json value);
  bool fail(std::string text);
  bool fail_value(Json value);
  bool bytes(std::vector<std::uint8_t> data);
  bool answer(InvokeAnswer a);

  // True once an answer went out (or when there is no channel at all).
  bool answered() const;

 private:
  struct Channel {
    std::atomic<bool> done{false};
    Sink sink;
  };
  std::shared_ptr<Channel> ch_;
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
  Shell* app = nullptr;  // the application handle
  Responder reply;
};

// The one command handler. It returns true when it took the invoke (and so
// answers it, now or later); it returns false without touching the invoke
// when no command of that name exists, and the shell then answers
// "Command " + name + " not found".
using CommandHandler = std::function<bool(Invoke&& invoke)>;

std::string command_not_found_text(std::string_view command);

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
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focus = true;
};

struct WindowRecord {
  std::string label;
  std::string url;
  std::string title;
  bool visible = false;
};

// An event of one window, as the window-event listener sees it.
struct WindowEvent {
  enum class Kind { close_requested, destroyed, focused, unfocused };
  Kind kind = Kind::close_requested;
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

class Shell {
 public:
  virtual ~Shell() = default;

  // --- wiring, before run() ---
  virtual void set_command_handler(CommandHandler handler) = 0;
  virtual void set_window_event_listener(WindowEventListener listener) = 0;
  virtual void set_run_event_listener(RunEventListener listener) = 0;
  virtual void set_setup_hook(SetupHook hook) = 0;
  virtual void set_asset_provider(AssetProvider provider) = 0;

  StateRegistry& state() { return state_; }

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

  // --- tray ---
  virtual Status tray_create(std::string_view id, std::string_view tooltip) = 0;
  virtual bool tray_exists(std::string_view id) const = 0;
  virtual void tray_remove(std::string_view id) = 0;

  // --- opener ---
  // Opens a web address in the system's browser (the address is one
  // argument of the opener, never a shell line).
  virtual Status open_external(std::string_view url) = 0;

  // --- run loop ---
  // Runs `fn` on the event-loop thread (queued; safe from any thread).
  virtual void post(std::function<void()> fn) = 0;
  // The program's own exit request with an exit code. Safe from any thread.
  virtual void exit(int code) = 0;
  // Runs the setup hook, then the event loop on the calling thread until the
  // program exits; returns the exit code.
  virtual int run() = 0;
  // True on the thread that runs the event loop.
  virtual bool on_loop_thread() const = 0;

 protected:
  StateRegistry state_;
};

// Opens `url` through xdg-open, started detached with an argument vector
// (never a shell).
Status spawn_xdg_open(std::string_view url);

}  // namespace qs
