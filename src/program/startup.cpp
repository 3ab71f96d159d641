#include "program/startup.h"

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>

#include "backup/backup_daily.h"
#include "base/files.h"
#include "base/heap.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "companion/companion_notices.h"
#include "companion/companion_setup.h"
#include "companion/companion_window.h"
#include "display/display_mode.h"
#include "display/mini_window.h"
#include "home/app_home.h"
#include "home/paths.h"
#include "home/quit_gate.h"
#include "ipfs/dropped_paths.h"
#include "keystore/app_lock.h"
#include "node_rpc/node_rpc.h"
#include "runtime/runtime.h"

namespace qs::program {

namespace {

constexpr std::chrono::seconds kStartUpOver{3};

std::mutex g_steps_mu;
struct Steps {
  std::vector<Subsystem> start_order;
  std::vector<std::string_view> exit_order;
};
Steps& steps() {
  static NeverDestroyed<Steps> s;
  return *s;
}

Steps steps_copy() {
  std::lock_guard lock(g_steps_mu);
  return steps();
}

[[noreturn]] void fatal(const std::string& message) {
  std::fputs((message + "\n").c_str(), stderr);
  std::abort();
}

}  // namespace

void remove_startup_leftovers() {
  const fs::path home = app_home_dir();
  std::error_code ec;
  fs::remove_all(home / "wallet-import", ec);
  (void)ensure_owner_only_dir(home);
  // A folder of that name is not ours to remove.
  if (!fs::is_directory(fs::symlink_status(home / ".seed.tmp", ec))) fs::remove(home / ".seed.tmp", ec);
  fs::remove(home / "key-sheet.html", ec);
}

void set_subsystems(std::vector<Subsystem> start_order, std::vector<std::string_view> exit_order) {
  std::lock_guard lock(g_steps_mu);
  steps() = {std::move(start_order), std::move(exit_order)};
}

void run_exit_sequence() {
  const Steps s = steps_copy();
  std::vector<const Subsystem*> order;
  for (std::string_view name : s.exit_order)
    for (const Subsystem& sub : s.start_order)
      if (sub.name == name) order.push_back(&sub);
  for (const Subsystem& sub : s.start_order)
    if (std::find(s.exit_order.begin(), s.exit_order.end(), sub.name) == s.exit_order.end()) order.push_back(&sub);
  // None reports a failure, and one that throws is logged: a failing step
  // never keeps the later ones from running.
  for (const Subsystem* sub : order) {
    if (!sub->exit) continue;
    try {
      sub->exit();
    } catch (const std::exception& e) {
      log_line("exit", std::string(sub->name) + " 의 끝내기 단계가 실패했습니다: " + e.what());
    } catch (...) {
      log_line("exit", std::string(sub->name) + " 의 끝내기 단계가 실패했습니다");
    }
  }
}

void watch_end_signals(int fd, const std::function<void()>& ask_exit, const std::function<void(int sig)>& end_now) {
  bool asked = false;
  for (;;) {
    unsigned char sig = 0;
    const ssize_t n = ::read(fd, &sig, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (!asked) {
      asked = true;
      log_line("exit", "signal " + std::to_string(sig) + ": the exit sequence runs; a second one ends the program now");
      ask_exit();
      continue;
    }
    log_line("exit", "signal " + std::to_string(sig) + " again: the program ends now");
    end_now(sig);
    return;
  }
}

rlim_t raise_descriptor_limit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  if (lim.rlim_cur < lim.rlim_max) {
    const rlim_t was = lim.rlim_cur;
    lim.rlim_cur = lim.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) return was;
  }
  return lim.rlim_cur;
}

Status open_main_window(Shell& app) { return assistant::open_main_window(app); }

std::optional<std::pair<double, double>> main_window_fit(double monitor_width, double monitor_height, double scale,
                                                         double inner_width, double inner_height) {
  if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;
  const double allowed_w = std::max(monitor_width / scale - 40.0, 720.0);
  const double allowed_h = std::max(monitor_height / scale - 90.0, 480.0);
  const double w = inner_width / scale, h = inner_height / scale;
  if (w <= allowed_w && h <= allowed_h) return std::nullopt;
  return std::make_pair(std::min(w, allowed_w), std::min(h, allowed_h));
}

void fit_main_window(Shell& app) {
  if (!app.window(kMainWindow)) return;
  auto m = app.current_monitor(kMainWindow);
  if (!m || !*m) return;
  auto st = app.window_state(kMainWindow);
  if (!st) return;
  const auto fit = main_window_fit((*m)->bounds.width, (*m)->bounds.height, (*m)->scale, st->inner_size.width,
                                   st->inner_size.height);
  if (!fit) return;
  (void)app.set_size(kMainWindow, WindowSize{fit->first, fit->second, true});
  (void)app.center_window(kMainWindow);
}

BuiltinPolicy builtin_policy(const app_config::AppDescription& description) {
  BuiltinPolicy p;
  auto grants = std::make_shared<const app_config::GrantTable>(description.grants);
  p.refusal = [grants](std::string_view key, std::string_view label, bool own_page) -> std::optional<std::string> {
    // No grant covers a page from elsewhere.
    if (own_page && app_config::grant_allows(*grants, key, label)) return std::nullopt;
    return app_config::acl_refusal_text(key);
  };
  p.opener_allows = [grants](std::string_view url) { return app_config::opener_url_allowed(*grants, url); };
  p.app_name = description.product_name;
  p.app_version = description.version;
  p.identifier = description.identifier;
  return p;
}

void close_to_quit_handshake(Shell& app) { assistant::companion_quit_handshake(app); }

void on_main_window_event(Shell& app, const std::string& label, WindowEvent& event) {
  // Files dropped on any window may be added to IPFS by their exact paths,
  // and only those.
  if (event.kind == WindowEvent::Kind::drop) ipfs::remember_dropped_paths(event.paths);
  if (label != kMainWindow) return;
  switch (event.kind) {
    case WindowEvent::Kind::close_requested:
      event.prevent_close();
      close_to_quit_handshake(app);
      return;
    // A drag over the main window is told to every window, whose pages
    // show where a drop would go; the paths come with the drop itself.
    case WindowEvent::Kind::drag_enter:
      app.emit_all("drop-enter", Json::object());
      return;
    case WindowEvent::Kind::drag_over:
    case WindowEvent::Kind::drag_leave:
      app.emit_all("drop-leave", Json::object());
      return;
    case WindowEvent::Kind::drop:
      app.emit_all("drop-files", Json{{"paths", event.paths}});
      return;
    default:
      return;
  }
}

void on_run_event(Shell& app, RunEvent& event) {
  switch (event.kind) {
    case RunEvent::Kind::exit_requested:
      if (event.exit_code) return;  // the program's own exit goes on
      event.prevent_exit();
      close_to_quit_handshake(app);
      return;
    case RunEvent::Kind::exit:
      assistant::companion_stop_pointer_watch(app);
      run_exit_sequence();
      return;
    case RunEvent::Kind::ready:
      return;
  }
}

Status app_setup(Shell& app) {
  remove_startup_leftovers();
  const Steps s = steps_copy();
  for (const Subsystem& sub : s.start_order)
    if (sub.setup) sub.setup();
  // Notices of backups and of money received reach the owner through the
  // companion.
  backup::set_companion_notify(assistant::companion_notify);
  set_node_deposit_hook(assistant::companion_note_deposits);
  // On a desktop the companion starts beside the main window, which it opens
  // unless the owner starts in the tray; a headless run has no windows.
  if (app.capabilities().windows) {
    if (Status started = assistant::companion_setup(app); !started) return started;
    display::setup_mini_window(app);
    fit_main_window(app);
  }
  // The application lock keeps the handle to tell every window of a change.
  (void)keystore::app_lock_setup(app);
  // Last, the saved display mode, falling back to the main window.
  if (app.capabilities().windows) display::setup_display_mode(app);
  for (const Subsystem& sub : s.start_order)
    if (sub.setup_task) rt_spawn(sub.setup_task);
  // What the start freed (the description's and the set-ups' passing
  // allocations) goes back to the system rather than idling in the heap.
  malloc_trim(0);
  // Once the start is over (the first page on the screen, the set-up tasks
  // done with their first steps), the pages only it used go back too.
  rt_after(kStartUpOver, [] { (void)give_back_start_up_pages(); });
  return {};
}

app_config::AppDescription create_description_on_thread(const app_config::AssetTable& assets) {
  struct Job {
    const app_config::AssetTable* assets;
    std::optional<app_config::AppDescription> out;
  } job{&assets, std::nullopt};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        pthread_setname_np(pthread_self(), "qs-description");
        try {
          j->out.emplace(app_config::create_app_description(*j->assets));
        } catch (...) {
          j->out.reset();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.out) {
    std::fputs("the application description failed during its creation\n", stderr);
    std::exit(101);
  }
  return std::move(*job.out);
}

void end_process(int code) { rt_end_process(code); }

int run(Shell& shell, CommandHandler handler, const app_config::AssetTable& assets) {
  announce_app_home();
  shell.set_window_event_listener(on_main_window_event);
  shell.set_command_handler(std::move(handler));
  shell.set_setup_hook(app_setup);
  auto desc = std::make_shared<app_config::AppDescription>(create_description_on_thread(assets));
  shell.set_asset_provider([desc](std::string_view path) { return app_config::serve_asset(*desc->assets, desc->csp, path); });
  shell.set_builtin_policy(builtin_policy(*desc));
  shell.set_window_icon(RgbaImage{16, 16, {desc->default_window_icon.begin(), desc->default_window_icon.end()}});
  UpdaterConfig updater;
  updater.endpoints = desc->updater.endpoints;
  updater.pubkey = desc->updater.pubkey;
  updater.insecure_transport = desc->updater.insecure_transport;
  updater.current_version = desc->version;
  if (Status st = shell.configure_updater(updater); !st) log_line("updater", st.message());
  shell.state().manage(desc);
  shell.set_run_event_listener(on_run_event);
  return shell.run();
}

}  // namespace qs::program
