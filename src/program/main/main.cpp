// The program entry: the start order with the headless shell (a display's
// shell comes with the desktop windows); SIGINT and SIGTERM end the program
// as its own exit request, so the exit sequence runs.
#include <csignal>
#include <pthread.h>

#include <thread>

#include "base/files.h"
#include "commands/gate.h"
#include "platform/headless_shell.h"
#include "program/startup.h"
#include "program/subsystems.h"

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

  qs::program::install_subsystems();
  return qs::program::run(shell, qs::make_invoke_handler(qs::program::build_command_registry()));
}
