// The program entry: the start order with the desktop shell when a display
// opens, else the headless one (the log says which); SIGINT, SIGTERM and
// SIGHUP end the program as its own exit request, so the exit sequence
// runs, and the process ends through quick_exit after it; a second one
// ends it at once.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/files.h"
#include "base/heap.h"
#include "base/log.h"
#include "commands/gate.h"
#include "crypto/hash.h"
#include "home/app_lock.h"
#include "home/paths.h"
#include "platform/headless_shell.h"
#include "platform_gtk/desktop_shell.h"
#include "program/startup.h"
#include "program/subsystems.h"
#include "runtime/runtime.h"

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

constexpr std::string_view kUsage =
    "사용법: quillstone [--help]\n"
    "\n"
    "Quillstone: 레이븐코인 지갑, 노드와 IPFS 지키기, 가게 계산대를 한 프로그램으로 돌립니다.\n"
    "화면이 열리면 창을 띄우고, 아니면 창 없이 돕니다. 파일은 $QUORN_DOROD_HOME 에, 없으면\n"
    "$XDG_DATA_HOME(~/.local/share) 아래 프로그램의 폴더에 둡니다.\n"
    "\n"
    "  -h, --help   이 안내를 보여 주고 끝냅니다\n";

}  // namespace

int main(int argc, char** argv) {
  qs::keep_crypto_through_exit();
  qs::keep_large_buffers_in_the_heap();
  // Asked for its usage, the program says it and starts nothing.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      (void)!::write(STDOUT_FILENO, kUsage.data(), kUsage.size());
      return 0;
    }
  }
  qs::set_owner_only_umask();
  (void)qs::program::raise_descriptor_limit();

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
    // The shell's part in the engine's page processes lies beside the program.
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) options.web_process_folder = program.parent_path() / "web-process";
    shell = std::make_unique<qs::DesktopShell>(std::move(options));
    qs::log_line("shell", "desktop shell: windows on the display");
  } else {
    shell = std::make_unique<qs::HeadlessShell>();
    qs::log_line("shell", "headless shell: no display opens");
  }

  std::thread([s = shell.get()] {
    qs::program::watch_end_signals(
        g_signal_pipe[0], [s] { s->exit(0); }, [](int sig) { qs::rt_end_process(128 + sig); });
  }).detach();

  // While the application is locked the gate lets only its locked-state
  // list through. The exit sequence has run when the loop ends; the process
  // ends without destroying what jobs still running may use.
  qs::program::end_process(qs::program::run(
      *shell, qs::make_invoke_handler(qs::program::build_command_registry(), {.app_locked = qs::app_lock_is_locked})));
}
