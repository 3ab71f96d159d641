// A desktop shell in a process of its own, for what a test cannot do in its
// own process: another display or scale (GTK opens one display per
// process), and a restart that replaces the process.
//
//   desktop_probe restart <log file>   logs "start", runs the exit sequence
//                                      ("exit"), restarts once, then ends
//   desktop_probe main <storage>       opens and fits the main window as the
//                                      setup step does; prints its facts
//   desktop_probe geometry <storage>   places a window by physical and
//                                      logical pixels; prints what it sees
//   desktop_probe caps <storage>       tries what differs between X11,
//                                      XWayland and Wayland; prints it
//   desktop_probe display <storage>    the program's own windows there: the
//                                      companion called, the mini window
//                                      shown and dropped near an edge, the
//                                      standby screen; prints what became
//                                      of each
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "app_config/description.h"
#include "commands/gate.h"
#include "companion/companion_control.h"
#include "companion/companion_setup.h"
#include "companion/companion_window.h"
#include "display/display_commands.h"
#include "display/display_mode.h"
#include "display/mini_window.h"
#include "display/standby.h"
#include "keystore/app_lock.h"
#include "platform_gtk/desktop_shell.h"
#include "program/startup.h"
#include "program/subsystems.h"

// The sanitizer build: the engines' process-lifetime allocations
// (tests/desktop/lsan.supp).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\n";
}

namespace {

using qs::Json;

Json rect_json(const qs::Rect& r) { return Json::array({r.x, r.y, r.width, r.height}); }

Json state_json(const qs::WindowState& s) {
  return Json{{"outer", Json::array({s.outer_position.x, s.outer_position.y})},
              {"inner_position", Json::array({s.inner_position.x, s.inner_position.y})},
              {"inner_size", Json::array({s.inner_size.width, s.inner_size.height})},
              {"outer_size", Json::array({s.outer_size.width, s.outer_size.height})},
              {"scale", s.scale},
              {"visible", s.visible},
              {"focused", s.focused}};
}

Json monitors_json(qs::Shell& shell) {
  Json out = Json::array();
  for (const auto& m : shell.monitors())
    out.push_back(Json{{"bounds", rect_json(m.bounds)}, {"work", rect_json(m.work_area)}, {"scale", m.scale}});
  return out;
}

int restart_probe(const std::string& log) {
  std::string before;
  {
    std::ifstream in(log);
    before.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(log, std::ios::app) << "start\n";
  if (!qs::open_desktop_display()) return 3;
  qs::DesktopOptions options;
  options.storage_dir = std::string(log) + ".store";
  qs::DesktopShell shell(options);
  shell.set_run_event_listener([log](qs::Shell&, qs::RunEvent& ev) {
    if (ev.kind == qs::RunEvent::Kind::exit) std::ofstream(log, std::ios::app) << "exit\n";
  });
  const bool first = before.empty();
  shell.set_setup_hook([first](qs::Shell& app) -> qs::Status {
    if (first)
      app.restart();
    else
      app.exit(0);
    return {};
  });
  return shell.run();
}

// Waits (20 s at most) until the window shows what `wanted` asks for: the
// window system settles a change after the call returns, and on a busy
// machine in more than one step (the size, then the place).
template <class Wanted>
Json settled(qs::Shell& shell, std::string_view label, Wanted wanted) {
  for (int i = 0; i < 1000; ++i) {
    auto st = shell.window_state(label);
    if (st && wanted(*st)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto st = shell.window_state(label);
  return st ? state_json(*st) : Json(st.message());
}

int main_probe(const std::string& storage) {
  if (!qs::open_desktop_display()) return 3;
  qs::DesktopOptions options;
  options.storage_dir = storage;
  qs::DesktopShell shell(options);
  qs::app_config::AssetTable none;
  shell.state().manage(std::make_shared<qs::app_config::AppDescription>(qs::app_config::create_app_description(none)));
  shell.set_asset_provider([](std::string_view) { return qs::AssetResponse{404, {}, {}}; });
  Json out;
  std::thread driver([&] {
    if (!qs::program::open_main_window(shell)) {
      shell.exit(4);
      return;
    }
    auto monitor = shell.current_monitor(qs::kMainWindow);
    const int screen_w = monitor && *monitor ? (*monitor)->bounds.width : 0;
    const int screen_h = monitor && *monitor ? (*monitor)->bounds.height : 0;
    const auto centred = [&](const qs::WindowState& st) {
      return 2 * st.outer_position.x + st.inner_size.width == screen_w &&
             2 * st.outer_position.y + st.inner_size.height == screen_h;
    };
    out["opened"] = settled(shell, qs::kMainWindow, [&](const qs::WindowState& st) {
      return st.visible && st.focused && st.inner_size.height <= screen_h && centred(st);
    });
    // A window far larger than the screen, as a saved size could be.
    (void)shell.set_size(qs::kMainWindow, qs::WindowSize{1900, 1200, true});
    out["before_fit"] = settled(shell, qs::kMainWindow, [](const qs::WindowState& st) { return st.inner_size.width == 1900; });
    qs::program::fit_main_window(shell);
    out["fitted"] = settled(shell, qs::kMainWindow,
                            [&](const qs::WindowState& st) { return st.inner_size.width < 1900 && centred(st); });
    out["monitors"] = monitors_json(shell);
    shell.exit(0);
  });
  const int code = shell.run();
  driver.join();
  std::printf("%s\n", qs::json_write(out).c_str());
  return code;
}

int geometry_probe(const std::string& storage) {
  if (!qs::open_desktop_display()) return 3;
  qs::DesktopOptions options;
  options.storage_dir = storage;
  qs::DesktopShell shell(options);
  shell.set_asset_provider([](std::string_view) { return qs::AssetResponse{404, {}, {}}; });
  Json out;
  shell.set_setup_hook([&](qs::Shell& app) -> qs::Status {
    qs::WindowSpec spec;
    spec.label = "mini";
    spec.url = "mini.html";
    spec.width = 200;
    spec.height = 100;
    spec.decorations = false;
    spec.position = qs::WindowPosition{400, 300, false};
    if (auto st = app.create_window(spec); !st) return st;
    out["monitors"] = monitors_json(app);
    out["work_areas"] = Json::array();
    for (const auto& r : app.work_areas()) out["work_areas"].push_back(rect_json(r));
    return {};
  });
  // Geometry settles once the window manager has placed the window: each
  // step waits for the whole of what was asked (place and size, in physical
  // pixels at the window's scale). The manager is done with a new window
  // once it has given it the focus: a move asked before then can be undone
  // by the manager's own placing of it.
  std::thread driver([&] {
    const auto at = [](const qs::WindowState& st, double x, double y) {
      return st.outer_position.x == x * st.scale && st.outer_position.y == y * st.scale;
    };
    const auto sized = [](const qs::WindowState& st, double w, double h) {
      return st.inner_size.width == w * st.scale && st.inner_size.height == h * st.scale;
    };
    out["created"] = settled(shell, "mini", [&](const qs::WindowState& st) {
      return st.visible && st.focused && st.outer_position.x == 400 && st.outer_position.y == 300 &&
             sized(st, 200, 100);
    });
    (void)shell.set_position("mini", qs::WindowPosition{100, 60, true});
    out["logical_move"] = settled(shell, "mini", [&](const qs::WindowState& st) { return at(st, 100, 60); });
    (void)shell.set_size("mini", qs::WindowSize{300, 150, true});
    out["logical_size"] = settled(shell, "mini", [&](const qs::WindowState& st) { return sized(st, 300, 150); });
    shell.exit(0);
  });
  const int code = shell.run();
  driver.join();
  std::printf("%s\n", qs::json_write(out).c_str());
  return code;
}

Json status_json(const qs::Status& st) {
  if (st) return "ok";
  return qs::is_unsupported(st) ? Json("unsupported") : Json("failed: " + st.message());
}

int caps_probe(const std::string& storage) {
  if (!qs::open_desktop_display()) return 3;
  qs::DesktopOptions options;
  options.storage_dir = storage;
  qs::DesktopShell shell(options);
  shell.set_asset_provider([](std::string_view) { return qs::AssetResponse{404, {}, {}}; });
  Json out;
  std::thread driver([&] {
    qs::WindowSpec spec;
    spec.label = "tavik-companion";
    spec.url = "companion.html";
    spec.width = spec.height = 160;
    spec.transparent = true;
    spec.decorations = false;
    (void)shell.create_window(spec);
    auto caps = shell.capabilities();
    out["backend"] = caps.backend;
    out["capabilities"] = Json{{"place_windows", caps.place_windows},
                               {"read_positions", caps.read_positions},
                               {"keep_on_top", caps.keep_on_top},
                               {"skip_taskbar", caps.skip_taskbar},
                               {"pointer_position", caps.pointer_position},
                               {"primary_monitor", caps.primary_monitor},
                               {"precise_work_areas", caps.precise_work_areas},
                               {"input_region", caps.input_region},
                               {"fullscreen", caps.fullscreen},
                               {"transparency", caps.transparency},
                               {"tray", caps.tray},
                               {"notifications", caps.notifications ? Json(*caps.notifications) : Json(nullptr)}};
    out["set_position"] = status_json(shell.set_position(spec.label, qs::WindowPosition{10, 10, false}));
    out["always_on_top"] = status_json(shell.set_always_on_top(spec.label, true));
    out["skip_taskbar"] = status_json(shell.window_do(spec.label, qs::window_op::SetSkipTaskbar{true}));
    out["input_region"] = status_json(shell.set_input_region(spec.label, std::vector<qs::Rect>{{40, 40, 80, 80}}));
    out["fullscreen"] = status_json(shell.set_fullscreen(spec.label, true));
    auto cursor = shell.cursor_position();
    out["cursor"] = cursor ? Json(*cursor ? "known" : "none") : Json(qs::is_unsupported(cursor) ? "unsupported" : "failed");
    auto primary = shell.primary_monitor();
    out["primary"] = primary ? Json(*primary ? "known" : "none") : Json(qs::is_unsupported(primary) ? "unsupported" : "failed");
    out["monitors"] = monitors_json(shell);
    auto st = shell.window_state(spec.label);
    out["position_known"] = st ? Json(st->position_known) : Json(st.message());
    shell.exit(0);
  });
  const int code = shell.run();
  driver.join();
  std::printf("%s\n", qs::json_write(out).c_str());
  return code;
}

int display_probe(const std::string& storage) {
  ::setenv("QUORN_DOROD_HOME", (storage + "/home").c_str(), 1);
  if (!qs::open_desktop_display()) return 3;
  qs::DesktopOptions options;
  options.storage_dir = storage + "/store";
  qs::DesktopShell shell(options);
  const qs::app_config::AssetTable* table = &qs::app_config::embedded_assets();
  auto desc = std::make_shared<qs::app_config::AppDescription>(qs::app_config::create_app_description(*table));
  const qs::app_config::CspDirectives csp = desc->csp;
  shell.set_asset_provider([table, csp](std::string_view p) { return qs::app_config::serve_asset(*table, csp, p); });
  shell.set_builtin_policy(qs::program::builtin_policy(*desc));
  shell.state().manage(desc);
  shell.set_command_handler(qs::make_invoke_handler(qs::program::build_command_registry()));
  shell.set_window_event_listener(qs::program::on_main_window_event);
  qs::display::display_subsystem().install();
  Json out;
  // What the window system made of a window a moment after it was asked.
  auto settled = [&](const std::string& label) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto st = shell.window_state(label);
    if (!st) return Json(st.message());
    Json j = state_json(*st);
    j["fullscreen"] = st->fullscreen;
    j["always_on_top"] = st->always_on_top;
    j["position_known"] = st->position_known;
    return j;
  };
  shell.set_setup_hook([&](qs::Shell& app) -> qs::Status {
    if (qs::Status s = qs::assistant::companion_setup(app); !s) return s;
    qs::display::setup_mini_window(app);
    (void)qs::keystore::app_lock_setup(app);
    qs::display::setup_display_mode(app);
    return {};
  });
  std::thread driver([&] {
    out["backend"] = shell.capabilities().backend;
    out["main"] = settled("main");
    (void)shell.hide_window("main");
    // A call while the main window is in front goes to the main window.
    for (int i = 0; i < 150; ++i) {
      auto st = shell.window_state("main");
      if (!st || (!st->visible && !st->focused)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    out["companion_call"] = status_json(qs::assistant::companion_show(shell, true));
    out["companion"] = settled(std::string(qs::kCompanionWindow));
    out["companion_platform"] = qs::assistant::companion_platform_now(shell).notice;
    (void)qs::assistant::companion_hide_window(shell);
    out["mini_show"] = status_json(qs::display::show_mini_window(shell));
    out["mini"] = settled("mini");
    (void)shell.set_position("mini", qs::WindowPosition{20, 300, false});
    out["mini_dropped_near_the_left"] = settled("mini");
    (void)qs::keystore::app_lock_engage("manual");
    out["standby_open"] = status_json(qs::display::open_standby_window(shell));
    out["standby"] = settled("standby");
    out["monitors"] = monitors_json(shell);
    out["leave"] = status_json(qs::display::leave_standby(shell));
    (void)qs::keystore::app_lock_release();
    shell.exit(0);
  });
  const int code = shell.run();
  driver.join();
  std::printf("%s\n", qs::json_write(out).c_str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  // As in the test programs: no accessibility bus, whose one socket per user
  // the desktop sessions running side by side take from each other.
  ::setenv("NO_AT_BRIDGE", "1", 1);
  const std::string mode = argv[1];
  if (mode == "restart") return restart_probe(argv[2]);
  if (mode == "main") return main_probe(argv[2]);
  if (mode == "geometry") return geometry_probe(argv[2]);
  if (mode == "caps") return caps_probe(argv[2]);
  if (mode == "display") return display_probe(argv[2]);
  return 2;
}
