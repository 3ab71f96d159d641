#pragma once
// The shell without a display: windows are records, events sent to a window
// are recorded, invokes come from C++ with the calling window's label, and
// close and exit requests can be driven from outside. Tests use it, and so
// does a run without a display.
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>

#include "platform/shell.h"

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

class HeadlessShell final : public Shell {
 public:
  HeadlessShell();
  ~HeadlessShell() override;

  void set_command_handler(CommandHandler handler) override;
  void set_window_event_listener(WindowEventListener listener) override;
  void set_run_event_listener(RunEventListener listener) override;
  void set_setup_hook(SetupHook hook) override;
  void set_asset_provider(AssetProvider provider) override;

  Status create_window(const WindowSpec& spec) override;
  std::optional<WindowRecord> window(std::string_view label) const override;
  std::vector<WindowRecord> windows() const override;
  Status show_window(std::string_view label) override;
  Status hide_window(std::string_view label) override;
  Status set_window_url(std::string_view label, std::string_view url) override;
  Status close_window(std::string_view label) override;
  Status destroy_window(std::string_view label) override;

  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  void emit_all(std::string_view event, const Json& payload) override;
  // Recorded as events named "channel:<id>" of the window.
  Status send_to_channel(std::string_view label, std::uint64_t channel, const Json& message) override;

  Status tray_create(std::string_view id, std::string_view tooltip) override;
  bool tray_exists(std::string_view id) const override;
  void tray_remove(std::string_view id) override;

  // Records the address; with set_system_opener(true) also hands it to
  // xdg-open.
  Status open_external(std::string_view url) override;

  void post(std::function<void()> fn) override;
  void exit(int code) override;
  int run() override;
  bool on_loop_thread() const override;

  // Window closes and destroys asked from another thread while the loop
  // runs are queued to the loop, so listeners always run there.

  // --- driving from outside (tests, a headless run) ---

  // An invoke from the page of window `label`. On the loop thread (or while
  // no loop runs) the handler is called right here; from another thread
  // while the loop runs, it is queued to the loop.
  InvokeTicket invoke(std::string_view label, std::string_view command, Json payload = Json::object());
  // An invoke whose whole payload is raw bytes.
  InvokeTicket invoke_raw(std::string_view label, std::string_view command, std::vector<std::uint8_t> bytes);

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

 private:
  // True while the loop runs on another thread: work is then queued to it.
  bool off_loop() const;
  InvokeTicket submit(Invoke inv);
  void dispatch_invoke(Invoke inv);
  void handle_exit_request(std::optional<int> code);
  void finish_exit(int code);
  void run_queue();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::map<std::string, WindowRecord, std::less<>> windows_;
  std::vector<std::string> window_order_;
  std::vector<RecordedEvent> events_;
  std::vector<std::string> trays_;
  std::vector<std::string> opened_;
  bool system_opener_ = false;
  std::optional<int> exit_code_;
  std::thread::id loop_thread_{};
  bool loop_running_ = false;

  CommandHandler handler_;
  WindowEventListener window_listener_;
  RunEventListener run_listener_;
  SetupHook setup_;
  AssetProvider assets_;
};

}  // namespace qs
