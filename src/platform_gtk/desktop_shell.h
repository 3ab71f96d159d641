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
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/shell.h"
#include "platform/shell_overrides.h"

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
  // The folder of the shell's part in the web engine's page processes
  // (web_process/), which the engine loads into each: a window's page
  // process gives back the pages its start read once the windows are first
  // left alone a few seconds after its page loaded. Empty: none.
  std::filesystem::path web_process_folder;
};

class DesktopShell final : public Shell {
 public:
  explicit DesktopShell(DesktopOptions options);
  ~DesktopShell() override;
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;

  QS_SHELL_OVERRIDES;
  void set_window_icon(const RgbaImage& icon) override;

  // --- for the desktop tests ---

  // Evaluates `body` (the body of an async function) in the main world of
  // the window's top frame and answers the JSON value it returns.
  Result<Json> eval_for_tests(std::string_view label, std::string_view body,
                              std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The same in the bridge's script world, the page's second one.
  Result<Json> eval_in_bridge_world_for_tests(std::string_view label, std::string_view body);
  // The X window of the window (0 when there is none or no X11).
  unsigned long xid_for_tests(std::string_view label) const;
  // The secret the bridge of the window's page shows on its calls (empty
  // when there is no such window).
  std::string bridge_secret_for_tests(std::string_view label) const;
  // Saves the whole screen (the root window) as PNG.
  Status screenshot_for_tests(const std::filesystem::path& png) const;
  // Feeds files dragged from outside to the window as the window system
  // would: in, over, then dropped.
  Status drop_files_for_tests(std::string_view label, const std::vector<std::string>& uris);
  // True once the window's page has committed.
  bool page_loaded_for_tests(std::string_view label) const;
  // The bytes the page process of the window's page answered it gave back
  // once its start was over, when it has answered.
  std::optional<std::uint64_t> page_process_gave_back_for_tests(std::string_view label) const;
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

// For the desktop tests: the tray takes its indicator as never having reached
// the StatusNotifier watcher, as when the indicator library misses it.
void tray_unconnected_for_tests(bool on);

}  // namespace qs
