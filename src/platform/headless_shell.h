#pragma once
// The shell without a display: windows are records, events sent to a window
// are recorded, invokes come from C++ with the calling window's label, and
// close and exit requests can be driven from outside. Tests use it, and so
// does a run without a display.
//
// The desktop operations have headless forms: monitors and the pointer are
// set by a test, the tray is present or absent as a test says, dialogs take
// the answers a test gives, and every window, tray, menu, dialog and
// notification call is recorded.
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>

#include "platform/shell.h"
#include "platform/shell_overrides.h"

namespace qs {

// The answer of one invoke as its page would await it.
class InvokeTicket {
 public:
  InvokeTicket();
  bool answered() const;
  // Blocks until the answer is there.
  InvokeAnswer wait() const;
  // The answer if it is there.
  std::optional<InvokeAnswer> peek() const;

 private:
  friend class HeadlessShell;
  struct State {
    mutable std::mutex mu;
    std::condition_variable cv;
    std::optional<InvokeAnswer> answer;
  };
  std::shared_ptr<State> st_;
};

struct RecordedEvent {
  std::string window;
  std::string event;
  Json payload;
};

// One recorded desktop call: its operation ("set_position", "tray_set_icon",
// "message_dialog", "notify", ...), the window label or tray or menu id it
// was about, and its arguments.
struct ShellCall {
  std::string op;
  std::string target;
  Json args;
};

class HeadlessShell final : public Shell {
 public:
  HeadlessShell();
  ~HeadlessShell() override;

  // send_to_channel is recorded as events named "channel:<id>" of the
  // window; open_external records the address and, with
  // set_system_opener(true), also hands it to xdg-open.
  QS_SHELL_OVERRIDES;
  Status open_path(const std::filesystem::path& path) override;
  Status reveal_in_folder(const std::filesystem::path& path) override;

  // Window closes and destroys asked from another thread while the loop
  // runs are queued to the loop, so listeners always run there.

  // --- driving from outside (tests, a headless run) ---

  // An invoke from the page of window `label`. On the loop thread (or while
  // no loop runs) the handler is called right here; from another thread
  // while the loop runs, it is queued to the loop.
  InvokeTicket invoke(std::string_view label, std::string_view command, Json payload = Json::object());
  // An invoke whose whole payload is raw bytes.
  InvokeTicket invoke_raw(std::string_view label, std::string_view command, std::vector<std::uint8_t> bytes);
  // An invoke from a page that is not one of the program's own (a remote
  // page shown in the window).
  InvokeTicket invoke_from_foreign_page(std::string_view label, std::string_view command,
                                        Json payload = Json::object());

  // The shell's own exit request after the last window closed (no code).
  void request_exit_without_code();

  // Runs queued work on the calling thread while no loop runs (tests that
  // drive the shell step by step). Returns the exit code once the program
  // has exited.
  std::optional<int> pump();
  bool exited() const;

  // Events sent to a window, oldest first; clear_events() forgets them.
  std::vector<RecordedEvent> events(std::string_view label) const;
  std::vector<RecordedEvent> all_events() const;
  void clear_events();

  std::vector<std::string> opened_urls() const;
  void set_system_opener(bool on);

  // One request of a page under the asset scheme; 404 without a provider.
  AssetResponse fetch_asset(std::string_view path) const;

  // --- headless forms of the desktop ---

  void set_monitors_for_tests(std::vector<MonitorInfo> monitors);
  void set_cursor_for_tests(std::optional<PhysicalPoint> at);
  // Without a tray, tray_create fails and no tray icon exists.
  void set_tray_available_for_tests(bool available);
  // As a native Wayland session answers: placing windows, keeping them on
  // top, leaving them out of the taskbar and the pointer are unsupported,
  // and positions are not told.
  void set_native_wayland_for_tests(bool on);
  // The owner's answers to the next dialogs, oldest first; without one a
  // message box is answered false and a file dialog cancelled. A message
  // box given no answer (nullopt) goes away unanswered, as when the program
  // quits while it is open.
  void answer_dialogs_for_tests(std::vector<std::optional<bool>> answers);
  void answer_file_dialogs_for_tests(std::vector<std::optional<std::vector<std::string>>> answers);
  // What the window system reports for the window, as if it changed it.
  void send_window_event(std::string_view label, WindowEvent event);
  // The owner choosing a tray menu item, or clicking the tray icon.
  void click_menu_item(std::string_view item_id);
  void click_tray(TrayEvent event);

  std::vector<ShellCall> calls() const;
  void clear_calls();
  std::optional<TraySpec> tray(std::string_view id) const;
  // The handler ids a page listens with, per event name.
  std::vector<std::uint64_t> listeners(std::string_view label, std::string_view event) const;

 private:
  struct Window {
    WindowRecord record;
    WindowState state;
    std::vector<std::string> init_scripts;
    std::optional<std::vector<Rect>> input_region;
    std::map<std::string, std::vector<std::uint64_t>, std::less<>> listens;
  };

  // True while the loop runs on another thread: work is then queued to it.
  bool off_loop() const;
  InvokeTicket submit(Invoke inv);
  void dispatch_invoke(Invoke inv);
  void handle_exit_request(std::optional<int> code);
  void finish_exit(int code);
  void run_queue();
  void record(std::string op, std::string target, Json args = nullptr);
  double scale_at(PhysicalPoint p) const;  // under mu_
  MenuEntry* find_entry(std::string_view id, std::vector<MenuEntry>** owner = nullptr,
                        std::size_t* index = nullptr);  // under mu_

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::map<std::string, Window, std::less<>> windows_;
  std::vector<std::string> window_order_;
  std::vector<RecordedEvent> events_;
  std::vector<TraySpec> trays_;
  std::vector<std::string> opened_;
  std::vector<ShellCall> calls_;
  std::vector<MonitorInfo> monitors_;
  std::optional<PhysicalPoint> cursor_;
  std::deque<std::optional<bool>> dialog_answers_;
  std::deque<std::optional<std::vector<std::string>>> file_answers_;
  bool tray_available_ = true;
  bool native_wayland_ = false;
  bool system_opener_ = false;
  std::optional<int> exit_code_;
  std::thread::id loop_thread_{};
  bool loop_running_ = false;

  CommandHandler handler_;
  RunEventListener run_listener_;
  SetupHook setup_;
  AssetProvider assets_;
};

}  // namespace qs
