#pragma once
// The companion window beside the main window: its process-wide state, the
// bubble's shape, showing and hiding, placing it, the 12-second fold-away,
// the events of its window and of the main window, and opening the main
// window.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "companion/companion_geometry.h"
#include "companion/companion_prefs.h"
#include "platform/shell.h"

namespace qs::assistant {

// The id of the program's one tray icon.
inline constexpr std::string_view kCompanionTray = "main";

// Shell state, registered by companion_setup. Each guarded field has its own
// mutex and no routine holds two of them at once.
struct Resident {
  explicit Resident(Settings s) : settings(std::move(s)) {}
  std::mutex message_mu;
  std::string message;
  std::mutex settings_mu;
  Settings settings;
  std::mutex layout_mu;
  Layout layout;
  std::mutex bubble_mu;
  bool bubble = false;
  std::atomic<std::uint64_t> generation{0};
  std::atomic<bool> main_opened{false};
  std::atomic<bool> hold{false};
  // The simple style for this session only (a display that cannot place
  // floating windows); the stored preference is unchanged.
  std::atomic<bool> session_simple{false};
};

// Shell state: the pointer thread runs only while `on` is set, and ends
// once `stopped` is.
struct PointerWatch {
  std::mutex mu;
  std::condition_variable cv;
  bool on = false;
  bool stopped = false;
};

// The handle notices post through; empty until companion_setup.
Shell* companion_app_handle();
void set_companion_app_handle(Shell* app);
void clear_companion_app_handle_for_tests();

// The preferences in force (defaults before companion_setup).
Settings companion_resident_snapshot(Shell& app);
// The window style in force: the stored preference or the session's.
Platform companion_platform_now(Shell& app);

std::vector<WorkArea> monitor_work_areas(Shell& app);

// The bubble open (figure plus bubble) or closed (the figure's square).
Status companion_set_bubble(Shell& app, bool open, double height);
// Creates the main window from the description's first window, or brings
// it forward; hides the companion and clears the tray's notice dot.
Status open_main_window(Shell& app);

bool main_window_showing(Shell& app);
Result<std::pair<int, int>> companion_place_at(Shell& app, int x, int y);
Status companion_hide_window(Shell& app);
Status companion_show_window(Shell& app, bool as_call);
// A new generation and its fold-away 12 seconds later.
void companion_bump_generation(Shell& app);
// The fold-away's step on the main thread; does nothing once `generation`
// moved past `generation_then`.
void companion_fallback_step(Shell& app, std::uint64_t generation_then);

// Tests: the fold-away goes to the hook (with its generation) instead of a
// 12-second timer, and companion_setup starts no pointer thread.
using CompanionTimerHook = std::function<void(std::uint64_t generation)>;
void set_companion_timer_for_tests(CompanionTimerHook hook);
CompanionTimerHook companion_timer_hook();

// Window handlers, registered by companion_setup and open_main_window.
void companion_window_events(Shell& app, const std::string& label, WindowEvent& event);
void main_window_events(Shell& app, const std::string& label, WindowEvent& event);

// The part of the companion window that takes the pointer, in logical
// pixels: none (the whole window) with the bubble open or in the simple
// style, else the figure's ellipse as rows.
std::optional<std::vector<Rect>> companion_input_region(double width, double height, bool whole_window);
// The pointer thread's body: re-applies the input region every 500 ms while
// the companion is shown, sleeps while it is hidden, ends with the window,
// the shell or companion_stop_pointer_watch.
void companion_pointer_thread(ShellRef app, std::shared_ptr<PointerWatch> watch);
// Ends the pointer thread at the program's exit, before the windows go.
void companion_stop_pointer_watch(Shell& app);

}  // namespace qs::assistant
