#pragma once
// The overrides a whole shell (the headless one, the desktop one) declares
// inside its class body, written once so that a function added to Shell
// reaches both: write `QS_SHELL_OVERRIDES;` there. A shell declares the ones
// it keeps apart (the window icon, the local opener) itself.
#include "platform/shell.h"

#define QS_SHELL_OVERRIDES                                                                               \
  using Shell::tray_create;                                                                              \
  void set_command_handler(CommandHandler handler) override;                                             \
  void set_run_event_listener(RunEventListener listener) override;                                       \
  void set_setup_hook(SetupHook hook) override;                                                          \
  void set_asset_provider(AssetProvider provider) override;                                              \
  Status create_window(const WindowSpec& spec) override;                                                 \
  std::optional<WindowRecord> window(std::string_view label) const override;                             \
  std::vector<WindowRecord> windows() const override;                                                    \
  Status show_window(std::string_view label) override;                                                   \
  Status hide_window(std::string_view label) override;                                                   \
  Status set_window_url(std::string_view label, std::string_view url) override;                          \
  Status close_window(std::string_view label) override;                                                  \
  Status destroy_window(std::string_view label) override;                                                \
  Status window_do(std::string_view label, const WindowOp& op) override;                                 \
  Result<WindowState> window_state(std::string_view label) const override;                               \
  std::vector<MonitorInfo> monitors() const override;                                                    \
  Result<std::optional<MonitorInfo>> current_monitor(std::string_view label) const override;             \
  Result<std::optional<MonitorInfo>> primary_monitor() const override;                                   \
  Result<std::optional<PhysicalPoint>> cursor_position() const override;                                 \
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override;          \
  void emit_all(std::string_view event, const Json& payload) override;                                   \
  Status send_to_channel(std::string_view label, std::uint64_t channel, const Json& message) override;   \
  Status listen(std::string_view label, std::string_view event, std::uint64_t handler) override;         \
  void unlisten(std::string_view label, std::string_view event, std::uint64_t handler) override;         \
  Status tray_create(const TraySpec& spec) override;                                                     \
  bool tray_exists(std::string_view id) const override;                                                  \
  void tray_remove(std::string_view id) override;                                                        \
  Status tray_set_icon(std::string_view id, const RgbaImage& icon) override;                             \
  Status tray_set_tooltip(std::string_view id, std::string_view text) override;                          \
  Status tray_set_title(std::string_view id, std::string_view text) override;                            \
  Status tray_set_menu_on_left_click(std::string_view id, bool on) override;                             \
  Status menu_set_text(std::string_view item_id, std::string_view text) override;                        \
  Status menu_set_checked(std::string_view item_id, bool checked) override;                              \
  Status menu_set_enabled(std::string_view item_id, bool enabled) override;                              \
  Status menu_insert(std::string_view parent_id, std::size_t position, const MenuEntry& entry) override; \
  Status menu_remove(std::string_view item_id) override;                                                 \
  void message_dialog(MessageDialog dialog, DialogDone done) override;                                   \
  void file_dialog(FileDialog dialog, FileDialogDone done) override;                                     \
  void notify(Notification notification) override;                                                       \
  ShellCapabilities capabilities() const override;                                                       \
  Status open_external(std::string_view url) override;                                                   \
  void post(std::function<void()> fn) override;                                                          \
  void exit(int code) override;                                                                          \
  int run() override;                                                                                    \
  bool on_loop_thread() const override
