#pragma once
// The shell on a Linux desktop: one GTK window with one web view per label,
// pages served from the asset provider under the asset scheme, invokes
// through a script message handler that only the top frame's bridge world
// can reach, events by script evaluation in that world, a StatusNotifier
// tray (libayatana-appindicator) when a host is registered on the session
// bus, and notifications through libnotify.
//
// The GTK main loop is the event loop: run() must be called on the thread
// that opened the display and made the shell. Every operation asked from
// another thread is carried out there; the caller waits up to a few
// seconds for its outcome (the exit sequence may hold the loop).
//
// No GTK header is included here; everything of GTK stays in
// platform_gtk/*.cpp.
#include <chrono>
#include <filesystem>
#include <memory>

#include "platform/shell.h"

namespace qs {

// Opens the display: on a Wayland session X11 (XWayland) is asked for
// first unless the user set GDK_BACKEND. False when no display opens; then
// the headless shell is the one to use. Call once, on the thread that will
// make and run the desktop shell.
bool open_desktop_display();

struct DesktopOptions {
  // Owner-only folder of the web views' storage and the tray's icon files.
  std::filesystem::path storage_dir;
  // The icon of every window (16 x 16).
  RgbaImage window_icon;
  // The application identifier (desktop entry of notifications).
  std::string app_id;
  std::string app_name;
};

class DesktopShell final : public Shell {
 public:
  explicit DesktopShell(DesktopOptions options);
  ~DesktopShell() override;
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;

  using Shell::tray_create;

  void set_command_handler(CommandHandler handler) override;
  void set_run_event_listener(RunEventListener listener) override;
  void set_setup_hook(SetupHook hook) override;
  void set_asset_provider(AssetProvider provider) override;
  void set_window_icon(const RgbaImage& icon) override;

  Status create_window(const WindowSpec& spec) override;
  std::optional<WindowRecord> window(std::string_view label) const override;
  std::vector<WindowRecord> windows() const override;
  Status show_window(std::string_view label) override;
  Status hide_window(std::string_view label) override;
  Status set_window_url(std::string_view label, std::string_view url) override;
  Status close_window(std::string_view label) override;
  Status destroy_window(std::string_view label) override;

  Status window_do(std::string_view label, const WindowOp& op) override;
  Result<WindowState> window_state(std::string_view label) const override;
  std::vector<MonitorInfo> monitors() const override;
  Result<std::optional<MonitorInfo>> current_monitor(std::string_view label) const override;
  Result<std::optional<MonitorInfo>> primary_monitor() const override;
  Result<std::optional<PhysicalPoint>> cursor_position() const override;

  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  void emit_all(std::string_view event, const Json& payload) override;
  Status send_to_channel(std::string_view label, std::uint64_t channel, const Json& message) override;
  Status listen(std::string_view label, std::string_view event, std::uint64_t handler) override;
  void unlisten(std::string_view label, std::string_view event, std::uint64_t handler) override;

  Status tray_create(const TraySpec& spec) override;
  bool tray_exists(std::string_view id) const override;
  void tray_remove(std::string_view id) override;
  Status tray_set_icon(std::string_view id, const RgbaImage& icon) override;
  Status tray_set_tooltip(std::string_view id, std::string_view text) override;
  Status tray_set_title(std::string_view id, std::string_view text) override;
  Status tray_set_menu_on_left_click(std::string_view id, bool on) override;
  Status menu_set_text(std::string_view item_id, std::string_view text) override;
  Status menu_set_checked(std::string_view item_id, bool checked) override;
  Status menu_set_enabled(std::string_view item_id, bool enabled) override;
  Status menu_insert(std::string_view parent_id, std::size_t position, const MenuEntry& entry) override;
  Status menu_remove(std::string_view item_id) override;

  void message_dialog(MessageDialog dialog, DialogDone done) override;
  void file_dialog(FileDialog dialog, FileDialogDone done) override;
  void notify(Notification notification) override;

  ShellCapabilities capabilities() const override;

  Status open_external(std::string_view url) override;

  void post(std::function<void()> fn) override;
  void exit(int code) override;
  int run() override;
  bool on_loop_thread() const override;

  // --- for the desktop tests ---

  // Evaluates `body` (the body of an async function) in the main world of
  // the window's top frame and answers the JSON value it returns.
  Result<Json> eval_for_tests(std::string_view label, std::string_view body,
                              std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The X window of the window (0 when there is none or no X11).
  unsigned long xid_for_tests(std::string_view label) const;
  // Saves the whole screen (the root window) as PNG.
  Status screenshot_for_tests(const std::filesystem::path& png) const;
  // Feeds files dragged from outside to the window as the window system
  // would: in, over, then dropped.
  Status drop_files_for_tests(std::string_view label, const std::vector<std::string>& uris);
  // True once the window's page has committed.
  bool page_loaded_for_tests(std::string_view label) const;
  // The texts of the message boxes showing now, oldest first.
  std::vector<std::string> message_boxes_for_tests() const;
  // Answers the oldest showing message box as the owner would (OK or
  // Cancel); false when none shows.
  bool answer_message_box_for_tests(bool accept);
  // The labels of the first showing box's buttons, cancel first.
  std::vector<std::string> message_box_buttons_for_tests() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace qs
