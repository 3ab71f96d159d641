// The program entry: the start order with the headless shell (a display's
// shell comes with the desktop windows); SIGINT and SIGTERM end the program
// as its own exit request, so the exit sequence runs.
#include <csignal>
#include <pthread.h>

#include <thread>

#include "app/app_mode.h"
#include "app/startup.h"
#include "base/files.h"
#include "commands/gate.h"
#include "commands/table/all_commands.h"
#include "node/boot.h"
#include "node/keep_awake.h"
#include "node/node_process.h"
#include "node/node_stop.h"
#include "platform/headless_shell.h"

int main() {
  qs::set_owner_only_umask();

  // Blocked here, before any thread exists, so that only the watcher below
  // receives them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  qs::HeadlessShell shell;
  std::thread([&shell, set] {
    int sig = 0;
    if (sigwait(&set, &sig) == 0) shell.exit(0);
  }).detach();

  // The node supervision's parts of the start and of the exit.
  qs::install_keep_awake();
  qs::on_app_mode_stored([](std::string_view mode) {
    if (mode == "wallet") qs::stop_child("ipfs");
    qs::keep_awake_refresh();
  });
  qs::set_setup_steps({.keep_awake_refresh = qs::keep_awake_refresh, .boot_step = qs::boot_step});
  qs::ExitSteps exit_steps;
  exit_steps.services_shutdown = [] {
    qs::boot_cancel();
    qs::services_shutdown();
  };
  qs::set_exit_steps(std::move(exit_steps));

  return qs::run(shell, qs::make_invoke_handler(qs::build_command_registry()));
}
