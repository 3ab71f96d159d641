#pragma once
// The program's spine: the start order, the close-to-quit handshake, the
// setup step and the exit sequence.
#include <sys/resource.h>

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app_config/assets.h"
#include "app_config/description.h"
#include "commands/subsystem.h"
#include "platform/shell.h"

namespace qs::program {

// The subsystems that the setup step and the exit sequence work through,
// set once before run(). The setup step runs each one's setup work in
// list order, then spawns each one's setup task in list order. The exit
// sequence runs the exit steps of the subsystems named in `exit_order`, in
// that order, then those of the others in list order; each step waits for
// the one before and a missing step is skipped. A step that throws is
// logged and the next one runs: the exit always finishes.
void set_subsystems(std::vector<Subsystem> start_order, std::vector<std::string_view> exit_order = {});
void run_exit_sequence();

// Reads the end signals' numbers from `fd`, one byte each: the first asks
// the program to exit (`ask_exit`, which returns at once), so its exit
// sequence runs; a second, however far the exit has come, ends the process
// at once (`end_now` with its number). Returns when `fd` is closed.
void watch_end_signals(int fd, const std::function<void()>& ask_exit, const std::function<void(int sig)>& end_now);

// Shows the main window, creating it from the description's first window
// entry when it is missing (on a desktop at most the monitor's size,
// centred), and focuses it.
Status open_main_window(Shell& app);

// The main window's fit to its monitor (the setup step, on a desktop): the
// new logical inner size when the window is larger than the monitor less
// its margins (40 across, 90 down, never below 720 x 480); none when it
// fits. The monitor in physical pixels with its scale, the window's inner
// size in logical pixels.
std::optional<std::pair<double, double>> main_window_fit(double monitor_width, double monitor_height, double scale,
                                                         double inner_width, double inner_height);
void fit_main_window(Shell& app);

// The shell's built-in commands as the description grants them: only to
// the program's own top-level pages, by window label; the opener's scope.
BuiltinPolicy builtin_policy(const app_config::AppDescription& description);

// The close-to-quit handshake: close_requested set, the main window shown,
// "tavik-close-requested" sent to it; failures are dropped.
void close_to_quit_handshake(Shell& app);

void on_main_window_event(Shell& app, const std::string& label, WindowEvent& event);
void on_run_event(Shell& app, RunEvent& event);

// The soft limit of open descriptors raised to the hard one, as servers
// do: the desktop's usual 1,024 is filled by the shop's phones, their
// node calls and the program's own files together. The limit it leaves.
rlim_t raise_descriptor_limit();

// The setup hook, run once on the event-loop thread before any command.
Status app_setup(Shell& app);
// The setup step's first work: the data home made to exist, and what an
// interrupted earlier run may have left in it removed (the staging folder
// of an unfinished wallet-file import, a leftover ".seed.tmp" file and a
// printed "key-sheet.html"). Failures are ignored.
void remove_startup_leftovers();

// Builds the description on a thread of its own with an 8 MiB stack. Stops
// the program when the thread cannot be made (fatal message) or the
// creation fails (exit code 101).
app_config::AppDescription create_description_on_thread(const app_config::AssetTable& assets);

// The end of the process once the exit sequence has run: what is written
// to the standard streams is flushed and the process ends with `code`
// through quick_exit, so no static object is destroyed. Jobs given up on
// by a time limit (a node call, a relay, a withdrawal of the map listing)
// may still be running on the runtime's threads and use those objects;
// their peers can hold them for minutes, so the end does not wait for
// them, and what must outlive the process is saved by the exit steps.
// The runtime's end (rt_end_process) also runs a sanitizer build's leak
// check.
[[noreturn]] void end_process(int code);

// The start order: the data-home choice, the listeners, the command handler
// and the setup hook, the description, the pages' asset provider, then the
// event loop. Returns the exit code when the loop has ended.
int run(Shell& shell, CommandHandler handler, const app_config::AssetTable& assets = app_config::embedded_assets());

}  // namespace qs::program
