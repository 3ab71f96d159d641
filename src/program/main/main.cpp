// The program entry: the start order with the desktop shell when a display
// opens, else the headless one (the log says which); SIGINT, SIGTERM and
// SIGHUP end the program as its own exit request, so the exit sequence
// runs.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <memory>
#include <thread>

#include "base/files.h"
#include "base/log.h"
#include "commands/gate.h"
#include "home/paths.h"
#include "platform_gtk/desktop_shell.h"
#include "platform/headless_shell.h"
#include "program/startup.h"
#include "program/subsystems.h"

namespace {

int g_signal_pipe[2] = {-1, -1};

// Libraries start threads of their own before main (the web engine's
// allocator does), so blocking the signals cannot keep them from any
// thread: a handler turns each into one byte for the watcher instead.
void on_end_signal(int sig) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  (void)!::write(g_signal_pipe[1], &b, 1);
  errno = saved;
}

}  // namespace

int main() {
  qs::set_owner_only_umask();

  if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = on_end_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);

  qs::program::install_subsystems();

  std::unique_ptr<qs::Shell> shell;
  if (qs::open_desktop_display()) {
    qs::DesktopOptions options;
    options.storage_dir = qs::app_home_dir() / "desktop";
    shell = std::make_unique<qs::DesktopShell>(std::move(options));
    qs::log_line("shell", "desktop shell: windows on the display");
  } else {
    shell = std::make_unique<qs::HeadlessShell>();
    qs::log_line("shell", "headless shell: no display opens");
  }

  std::thread([s = shell.get()] {
    unsigned char sig = 0;
    while (::read(g_signal_pipe[0], &sig, 1) < 0 && errno == EINTR) {
    }
    s->exit(0);
  }).detach();

  return qs::program::run(*shell, qs::make_invoke_handler(qs::program::build_command_registry()));
}
