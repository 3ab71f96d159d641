#pragma once
// Inside the desktop shell: its state on the GTK thread and the helpers the
// files of this folder share. Only platform_gtk/*.cpp include this header.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
// Xlib's macros of these names collide with the program's own types.
#undef Status
#undef Bool
#undef None
#undef Success
#undef Always

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "platform_gtk/desktop_shell.h"

namespace qs::desktop {

using namespace std::chrono_literals;

// Reserved paths of the asset scheme: raw payloads going up, raw answers
// coming down. Never asset keys.
inline constexpr std::string_view kUploadPath = "/__qs__/up/";
inline constexpr std::string_view kDownloadPath = "/__qs__/down/";
// Invokes of the program's own pages, the command's name following.
inline constexpr std::string_view kCallPath = "/__qs__/call/";
// The script world of the bridge and the name of its message handler.
inline constexpr const char* kBridgeWorld = "qs-bridge";
inline constexpr const char* kBridgeHandler = "qs";
// How long a caller off the GTK thread waits for an operation.
inline constexpr auto kCallLimit = 5s;

// Whether an address (or an origin) is of the program's own scheme.
bool own_scheme(const char* uri);

// The page scripts: the bridge (in its own world), the dialog plug-in's
// alert and confirm (main world). desktop_scripts.cpp.
// The bridge's script carries the window's `secret`, which its calls over
// the asset scheme show.
std::string bridge_script(std::string_view secret);
std::string_view dialog_script();
// The frame fence, in the bridge world (which answers the shell) or the
// page's main world.
std::string frame_fence_script(bool bridge_world);
// The text of frame_fence.js: a function of whether it runs in the bridge
// world (frame_fence_js.cpp, which the build writes from it).
std::string_view frame_fence_source();

struct Window {
  qs::DesktopShell::Core* core = nullptr;
  std::string label;
  WindowSpec spec;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  // Documents committed in the view; 0 until the first.
  std::uint64_t generation = 0;
  bool loaded = false;
  // The page waits for the window's first showing (its `page_when_shown`).
  bool page_waits = false;
  std::map<std::string, std::vector<std::uint64_t>, std::less<>> listens;
  // What the bridge's calls over the asset scheme carry to show they come
  // from its world: the page's own scripts and its frames never see it.
  std::string bridge_secret;
  // The page the shell last asked the view to load, until the engine asks
  // about that navigation.
  std::string asked_page;
  // The last button press on the page, for start_dragging.
  guint press_button = 0;
  gdouble press_x_root = 0, press_y_root = 0;
  guint32 press_time = 0;
  PhysicalPoint last_position{-1, -1};
  PhysicalSize last_size{-1, -1};
  int last_scale = 1;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool fullscreen = false;
  std::optional<std::vector<Rect>> input_region;
  bool drag_inside = false;
  bool drop_pending = false;
  PhysicalPoint drop_at;
  bool inspector_open = false;
  bool destroying = false;
  // An inner size asked for (physical) that the window system has not
  // confirmed yet; centring goes by it.
  std::optional<PhysicalSize> pending_size;
  // The outer position last asked for (physical): what a window that is
  // not on the screen reports, since the window system tells nothing of it.
  std::optional<PhysicalPoint> asked_position;
  // The one pending look at the geometry after configure events.
  guint geometry_source = 0;
  // Whether the page process was asked to give back its start's pages, and
  // what it answered it gave (web_process.h).
  bool give_back_asked = false;
  std::optional<std::uint64_t> given_back;
};

// An invoke waiting for the core's answer: one the page's bridge sent by
// message (its id there, as JSON text), or a call's or an upload's request.
struct Pending {
  std::string page_id;
  WebKitURISchemeRequest* request = nullptr;
  std::string label;
  std::uint64_t generation = 0;
};

struct Upload {
  std::string label;
  std::uint64_t generation = 0;
  std::string command;
};

struct Download {
  std::string label;
  std::uint64_t generation = 0;
  std::vector<std::uint8_t> bytes;
};

struct Mirror {
  WindowRecord record;
  bool loaded = false;
};

struct Tray;  // desktop_tray.cpp

}  // namespace qs::desktop

namespace qs {

struct DesktopShell::Core : std::enable_shared_from_this<Core> {
  explicit Core(DesktopShell* owner, DesktopOptions opts);
  ~Core();

  DesktopShell* shell;
  DesktopOptions options;
  std::thread::id owner_thread;

  // --- the queue of work for the GTK thread (any thread) ---
  std::mutex queue_mu;
  std::deque<std::function<void()>> queue;
  guint drain_source = 0;
  bool closed = false;
  void post(std::function<void()> fn);
  void drain();
  bool here() const { return std::this_thread::get_id() == owner_thread; }

  // Runs `f` on the GTK thread and answers what it returned. A job the loop
  // has not taken within the limit is withdrawn and never runs, so "no
  // answer" means nothing was done; one it has taken is waited for to its
  // end, since its effect (a window made, say) happens either way. The first
  // window's view waits on the session bus (GTK's portal probe, the web
  // engine's accessibility bus), which under load can take longer than the
  // limit.
  template <class F>
  auto call(F f, std::chrono::milliseconds limit = desktop::kCallLimit) -> std::optional<decltype(f())> {
    using R = decltype(f());
    if (here()) return f();
    struct Job {
      std::promise<R> done;
      // 0 waiting, 1 taken by the loop, 2 withdrawn by the caller.
      std::atomic<int> state{0};
    };
    auto job = std::make_shared<Job>();
    auto answer = job->done.get_future();
    post([job, f = std::move(f)]() mutable {
      int waiting = 0;
      if (!job->state.compare_exchange_strong(waiting, 1)) return;
      try {
        job->done.set_value(f());
      } catch (...) {
        job->done.set_exception(std::current_exception());
        throw;
      }
    });
    if (answer.wait_for(limit) != std::future_status::ready) {
      int waiting = 0;
      if (job->state.compare_exchange_strong(waiting, 2)) return std::nullopt;
      answer.wait();
    }
    try {
      return answer.get();
    } catch (...) {
      return std::nullopt;
    }
  }
  template <class F>
  Status call_status(F f) {
    auto r = call(std::move(f));
    if (!r) return fail("the window system did not answer in time");
    return std::move(*r);
  }

  // --- wiring ---
  std::mutex wiring_mu;
  CommandHandler handler;
  RunEventListener run_listener;
  SetupHook setup;
  std::shared_ptr<const AssetProvider> assets;

  // --- GTK thread ---
  GMainLoop* loop = nullptr;
  std::atomic<bool> running{false};
  WebKitWebContext* context = nullptr;
  std::map<std::string, std::unique_ptr<desktop::Window>, std::less<>> windows;
  std::vector<std::string> order;
  std::map<std::uint64_t, desktop::Pending> pending;
  std::uint64_t next_pending = 1;
  std::map<std::string, desktop::Upload> uploads;
  std::map<std::string, desktop::Download> downloads;
  bool exiting = false;
  int exit_code = 0;
  std::unique_ptr<desktop::Tray> tray;

  // --- the windows as other threads see them ---
  mutable std::mutex mirror_mu;
  std::map<std::string, desktop::Mirror, std::less<>> mirror;
  std::vector<std::string> mirror_order;
  void mirror_set(const desktop::Window& w);
  void mirror_erase(std::string_view label);

  // Pages wait (label, url) until the session bus has answered where the
  // accessibility bus is: the web engine asks that before its first page
  // process, on this thread, and the first ask starts the bus's launcher.
  bool accessibility_bus_answered = false;
  std::vector<std::pair<std::string, std::string>> waiting_pages;
  void ask_accessibility_bus();
  void accessibility_bus_known();

  // --- desktop_shell.cpp ---
  void ensure_context();
  void handle_exit_request(std::optional<int> code);
  void shut_down();

  // --- desktop_windows.cpp ---
  desktop::Window* find(std::string_view label);
  Status create(const WindowSpec& spec);
  void load_page(desktop::Window& w, std::string_view url);
  Status destroy(std::string_view label);
  Status apply(desktop::Window& w, const WindowOp& op);
  WindowState state_of(desktop::Window& w);
  std::vector<MonitorInfo> list_monitors() const;
  std::optional<MonitorInfo> monitor_of(desktop::Window& w) const;
  void window_event(desktop::Window& w, WindowEvent& ev);
  void menu_event(const std::string& item_id) { shell->dispatch_menu_event(item_id); }
  void on_destroyed(desktop::Window* w);
  // A page load or the owner's input: the page processes' start is not over
  // yet (desktop_windows.cpp says when it is).
  void page_process_busy();
  void ask_page_process_give_back(desktop::Window& w);
  void stop_page_process_give_back();
  guint give_back_source = 0;
  bool is_x11() const;
  bool is_wayland() const;

  // --- desktop_bridge.cpp ---
  void install_page_scripts(desktop::Window& w);
  gboolean on_script_message(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply);
  void on_scheme_request(WebKitURISchemeRequest* request);
  void on_call_request(WebKitURISchemeRequest* request, desktop::Window* w, std::string_view command_part);
  void answer(std::uint64_t id, InvokeAnswer a);
  void drop_pending_of(std::string_view label);
  Status deliver(desktop::Window& w, std::string_view event, const Json& payload);
  void evaluate_in_bridge(desktop::Window& w, const std::string& script);
  std::string fresh_token();
  void dispatch(Invoke inv);
  Responder responder_for(std::uint64_t id);

  // --- desktop_tray.cpp ---
  Status tray_create(const TraySpec& spec);
  void tray_remove(std::string_view id);
  bool tray_exists(std::string_view id) const;
  Status tray_icon(std::string_view id, const RgbaImage& icon);
  Status tray_tooltip(std::string_view id, std::string_view text);
  Status tray_title(std::string_view id, std::string_view text);
  Status tray_left_click(std::string_view id, bool on);
  Status menu_text(std::string_view id, std::string_view text);
  Status menu_checked(std::string_view id, bool on);
  Status menu_enabled(std::string_view id, bool on);
  Status menu_insert(std::string_view parent, std::size_t position, const MenuEntry& entry);
  Status menu_remove(std::string_view id);
  void tray_shut_down();
  std::optional<bool> tray_host_present() const;

  // --- desktop_dialogs.cpp ---
  void message_dialog(MessageDialog dialog, DialogDone done);
  void file_dialog(FileDialog dialog, FileDialogDone done);
  std::optional<bool> notification_server();
  std::mutex notify_mu;
  std::optional<bool> notify_server_seen;
};

}  // namespace qs
