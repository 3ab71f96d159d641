#pragma once
// The program's spine: the start order, the close-to-quit handshake, the
// setup step and the exit sequence.
#include <functional>

#include "app/assets.h"
#include "app/description.h"
#include "platform/shell.h"

namespace qs {

// The steps of the exit sequence, in this order. Each is provided by the
// module that owns it (miner, node services, map listing, tunnel) and wired
// in before run(); a step that is not provided is skipped. Every step is
// safe to run twice.
struct ExitSteps {
  std::function<void()> stop_miner;
  std::function<void()> services_shutdown;
  // Reads the map listing and, when it is registered, withdraws it to the
  // end through the blocking bridge.
  std::function<void()> map_withdraw;
  std::function<void()> stop_tunnel;
};
void set_exit_steps(ExitSteps steps);
void run_exit_sequence();

// Work of other modules that the setup step starts: the keep-awake refresh
// among the background work, and the boot step, spawned last as a task so
// the event loop never waits for it. Wired in before run(); a step that is
// not provided is skipped.
struct SetupSteps {
  std::function<void()> keep_awake_refresh;
  std::function<void()> boot_step;
};
void set_setup_steps(SetupSteps steps);

// Shows the main window, creating it from the description's first window
// entry when it is missing.
Status open_main_window(Shell& app);

// The close-to-quit handshake: close_requested set, the main window shown,
// "tavik-close-requested" sent to it; failures are dropped.
void close_to_quit_handshake(Shell& app);

void on_main_window_event(Shell& app, const std::string& label, WindowEvent& event);
void on_run_event(Shell& app, RunEvent& event);

// The setup hook, run once on the event-loop thread before any command.
Status app_setup(Shell& app);

// Builds the description on a thread of its own with an 8 MiB stack. Stops
// the program when the thread cannot be made (fatal message) or the
// creation fails (exit code 101).
AppDescription create_description_on_thread(const AssetTable& assets);

// The start order: the data-home choice, the listeners, the command handler
// and the setup hook, the description, the pages' asset provider, then the
// event loop. Returns the exit code when the loop has ended.
int run(Shell& shell, CommandHandler handler, const AssetTable& assets = embedded_assets());

}  // namespace qs
