// The display modes, the mini window and the standby screen on real
// windows: the program's own pages and commands, the tray's entries
// clicked over D-Bus, the simulated node behind the mini window's watcher
// (its passes run when the test says), and what the window manager and the
// notification server see. Screenshots go to the build's artefacts.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <set>
#include <filesystem>
#include <fstream>

#include "app_config/assets.h"
#include "app_config/description.h"
#include "companion/companion_setup.h"
#include "companion/companion_window.h"
#include "desktop_fixture.h"
#include "display/display_commands.h"
#include "display/display_mode.h"
#include "display/mini_watch.h"
#include "display/mini_window.h"
#include "keystore/app_lock.h"
#include "platform/process.h"
#include "support/app_test_env.h"
#include "support/dbus_doubles.h"
#include "support/node_sim_env.h"
#include "support/wallet_test_support.h"
#include "x11_probe.h"

namespace qs::test {
namespace {

namespace fs = std::filesystem;

const std::string kMini(kMiniWindow), kStandby(kStandbyWindow);

class DesktopDisplay : public DesktopTest {
 protected:
  // One node per test program run (each desktop test runs in a process of
  // its own), its wallet encrypted so that standby may lock the program.
  static void SetUpTestSuite() {
    node_ = new SimEnv();
    if (!node_->ok) return;
    address_ = fresh_address(*node_);
    (void)node_->node.receive(address_, "12.5", 1);
    node_->node.call("encryptwallet", "[\"" + std::string(kPassphrase) + "\"]");
    node_->node.stop();
    node_->ok = node_->node.restart();
    (void)node_->result("sim_peers", "[8]");
  }
  static void TearDownTestSuite() {
    delete node_;
    node_ = nullptr;
  }
  void SetUp() override {
    // The engine draws into the window itself, so that screenshots of the
    // screen show the pages.
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    DesktopTest::SetUp();
    ASSERT_TRUE(node_->ok) << node_->node.last_error() << node_->node.stderr_text();
    use_program_handler();
    node_->home->point_at(node_->node.datadir());
    home_ = std::getenv("QUORN_DOROD_HOME");
    for (const char* f : {"display-mode.json", "mini-window.json", "app-lock.json", "tavik-companion.json"})
      fs::remove(home_ / f);
    // Amounts shown, notifications with their sound.
    std::ofstream(home_ / "mini-window.json") << R"({"mask":false,"sound":true})";
    serve_program_pages();
    keystore::reset_app_lock_for_tests();
    display::set_mini_watch_timer_for_tests([](const std::function<void()>&) {});
    display::display_subsystem().install();
  }
  void TearDown() override {
    DesktopTest::TearDown();
    display::set_mini_watch_timer_for_tests(nullptr);
    assistant::set_companion_menu_extras({});
    keystore::set_app_lock_listener(nullptr);
    keystore::reset_app_lock_for_tests();
    assistant::clear_companion_app_handle_for_tests();
  }
  // The set-up step's window part, in its order.
  void start_program_windows() {
    ASSERT_TRUE(assistant::companion_setup(shell()).ok());
    display::setup_mini_window(shell());
    (void)keystore::app_lock_setup(shell());
    display::setup_display_mode(shell());
  }
  // The set-up step's window part with a tray host, the main window up.
  void start_with_tray(StatusNotifierDouble& host) {
    ASSERT_NO_FATAL_FAILURE(start_program_windows());
    ASSERT_TRUE(eventually([&] { return visible(kMainWindow); }));
    ASSERT_TRUE(host.wait_item().has_value());
  }
  bool visible(std::string_view label) {
    auto w = shell().window(label);
    return w && w->visible;
  }
  unsigned long xid_named(XProbe& x, const std::string& title) {
    for (unsigned long w : x.client_windows())
      if (x.facts(w).net_wm_name == title) return w;
    return 0;
  }
  // Saves the screen once the window's part of it is drawn and settled:
  // more than the few colours of a plain fill, unchanged for 1.5 s (the
  // engine paints a while after the page changed, and the standby content
  // glides to its minute's place).
  void shot(const std::string& name, std::string_view label) {
    const std::string png = artifact_path(name);
    std::string last;
    auto since = std::chrono::steady_clock::now();
    const bool drawn = eventually(
        [&] {
          auto st = shell().window_state(label);
          if (!st || !shell().screenshot_for_tests(png).ok()) return false;
          GdkPixbuf* pb = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
          if (!pb) return false;
          std::set<unsigned> colours;
          std::string region;
          const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
          for (int y = std::max(0, st->outer_position.y); y < std::min(h, st->outer_position.y + st->outer_size.height);
               y += 2)
            for (int x = std::max(0, st->outer_position.x);
                 x < std::min(w, st->outer_position.x + st->outer_size.width); x += 2) {
              const guchar* p =
                  gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) + x * gdk_pixbuf_get_n_channels(pb);
              colours.insert(unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2]);
              region.append(reinterpret_cast<const char*>(p), 3);
            }
          g_object_unref(pb);
          const auto now = std::chrono::steady_clock::now();
          if (region != last) {
            last = std::move(region);
            since = now;
            return false;
          }
          return colours.size() > 8 && now - since >= std::chrono::milliseconds(1500);
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(drawn) << name << ": the window's part of the screen never settled on a drawing";
  }

  static inline SimEnv* node_ = nullptr;
  static inline std::string address_;
  fs::path home_;
};

TEST_F(DesktopDisplay, TheTraySwitchesModesAndTheMiniWindowDrawsTheNode) {
  StatusNotifierDouble host;
  ASSERT_TRUE(host.started());
  NotificationServerDouble notifications;
  ASSERT_TRUE(notifications.started());
  XProbe x;
  ASSERT_TRUE(x.ok());
  drive([&] {
    ASSERT_NO_FATAL_FAILURE(start_with_tray(host));
    auto menu = host.wait_menu();
    ASSERT_TRUE(menu.has_value());
    // The companion's menu with the mini window's and the display's
    // submenus where they belong.
    std::vector<std::string> top;
    for (const MenuNode& c : menu->children) top.push_back(c.label);
    EXPECT_EQ(top, (std::vector<std::string>{"타빅 부르기 / 숨기기", "큰 화면 열기", "미니 창", "표시 방식", "시작 인사",
                                             "로그인 때 자동 실행", "종료 (손님 주문도 멈춥니다)"}));
    ASSERT_NE(menu->find("작은 창"), nullptr);
    EXPECT_EQ(menu->find("큰 창")->toggle_state, 1);

    // The mini mode: the mini window floats above the others at its corner,
    // the main window is put away.
    ASSERT_TRUE(host.click(menu->find("작은 창")->id));
    ASSERT_TRUE(eventually([&] { return visible(kMiniWindow) && !visible(kMainWindow); }));
    ASSERT_TRUE(eventually([&] { return xid_named(x, "퀼스톤 미니") != 0; }));
    // The window manager puts its states on once it has mapped the window.
    XWindowFacts f;
    const bool states_on = eventually([&] {
      f = x.facts(xid_named(x, "퀼스톤 미니"));
      return f.above() && f.skip_taskbar();
    });
    EXPECT_TRUE(states_on) << "above " << f.above() << ", skip taskbar " << f.skip_taskbar();
    EXPECT_EQ(f.decorated, std::optional<bool>(false));
    const Rect area = shell().work_areas().front();
    EXPECT_TRUE(eventually([&] {
      auto st = shell().window_state(kMiniWindow);
      return st && st->outer_position == (PhysicalPoint{area.x + area.width - 324, area.y + 48});
    }));
    EXPECT_TRUE(eventually([&] {
      auto m = host.menu();
      return m && m->find("작은 창")->toggle_state == 1 && m->find("큰 창")->toggle_state == 0;
    }));

    // A pass of the watcher against the node: the page draws its balance.
    ASSERT_TRUE(wait_loaded(kMiniWindow));
    display::mini_watch_pass(shell(), 0);
    EXPECT_TRUE(eventually_true(kMini, "return document.getElementById('headline').textContent === '12.5 RVN';"))
        << json_write(eval(kMini, "return document.getElementById('mini').innerText;"));
    // The page took the computer's language at its start.
    const bool en = display::mini_prefs(shell()).locale == "en";
    EXPECT_TRUE(eventually_true(kMini, std::string("return document.getElementById('node').textContent.startsWith('") +
                                           (en ? "Node OK" : "노드 정상") + "');"))
        << json_write(eval(kMini, "return document.getElementById('node').textContent;")) << " en " << en;
    shot("desktop-mini-window.png", kMiniWindow);

    // Dropped near the left edge, it snaps to 8 pixels from it.
    ASSERT_TRUE(shell().set_position(kMiniWindow, WindowPosition{double(area.x + 20), double(area.y + 300), false}).ok());
    EXPECT_TRUE(eventually([&] {
      auto st = shell().window_state(kMiniWindow);
      return st && st->outer_position.x == area.x + 8;
    }));

    // The tray's mini window submenu: the large size, placed again inside
    // the work area.
    ASSERT_TRUE(host.click(host.menu()->find("크게")->id));
    EXPECT_TRUE(eventually([&] {
      auto st = shell().window_state(kMiniWindow);
      return st && st->outer_size == (PhysicalSize{360, 260});
    }));
    EXPECT_EQ(display::mini_prefs(shell()).size, "l");

    // The chip: the mini window at its smallest, one dot and one number.
    ASSERT_TRUE(host.click(host.menu()->find("칩 (아주 작게)")->id));
    EXPECT_TRUE(eventually([&] {
      auto st = shell().window_state(kMiniWindow);
      return st && st->outer_size == (PhysicalSize{160, 40});
    }));
    shot("desktop-chip.png", kMiniWindow);

    // Only the tray: no window. A payment then comes as a desktop
    // notification with its sound.
    ASSERT_TRUE(host.click(host.menu()->find("메뉴바만")->id));
    ASSERT_TRUE(eventually([&] { return !visible(kMiniWindow) && !visible(kMainWindow); }));
    (void)node_->node.receive(address_, "2", 0);
    display::mini_watch_pass(shell(), 1);
    ASSERT_TRUE(notifications.wait_calls(1));
    const NotificationCall call = notifications.calls().front();
    EXPECT_EQ(call.summary, en ? "Incoming payment" : "입금 감지");
    EXPECT_EQ(call.body, "2 RVN");
    EXPECT_EQ(call.hints.count("sound-name"), 1u);

    // And back to the full window.
    ASSERT_TRUE(host.click(host.menu()->find("큰 창")->id));
    EXPECT_TRUE(eventually([&] { return visible(kMainWindow); }));
    EXPECT_FALSE(visible(kMiniWindow));
  });
}

TEST_F(DesktopDisplay, StandbyLocksFullscreenOnTheMainWindowsMonitorAndAnyKeyLeaves) {
  StatusNotifierDouble host;
  ASSERT_TRUE(host.started());
  XProbe x;
  ASSERT_TRUE(x.ok());
  drive([&] {
    ASSERT_NO_FATAL_FAILURE(start_with_tray(host));
    EXPECT_FALSE(keystore::app_lock_is_locked());

    ASSERT_TRUE(host.click(host.menu()->find("대기화면 켜기")->id));
    ASSERT_TRUE(eventually([&] { return visible(kStandbyWindow); }));
    EXPECT_TRUE(keystore::app_lock_is_locked());
    EXPECT_EQ(keystore::app_lock_snapshot().reason, std::optional<std::string>("standby"));
    auto monitor = shell().current_monitor(kMainWindow);
    ASSERT_TRUE(monitor.ok() && monitor->has_value());
    const Rect bounds = (*monitor)->bounds;
    // The whole of the main window's monitor.
    EXPECT_TRUE(eventually([&] {
      auto st = shell().window_state(kStandbyWindow);
      return st && st->fullscreen && st->outer_position == (PhysicalPoint{bounds.x, bounds.y}) &&
             st->outer_size == (PhysicalSize{bounds.width, bounds.height});
    })) << [&] {
      auto st = shell().window_state(kStandbyWindow);
      return st ? std::to_string(st->fullscreen) + " " + std::to_string(st->outer_position.x) + "," +
                      std::to_string(st->outer_position.y) + " " + std::to_string(st->outer_size.width) + "x" +
                      std::to_string(st->outer_size.height)
                : st.message();
    }();
    ASSERT_TRUE(eventually([&] { return xid_named(x, "퀼스톤 대기화면") != 0; }));
    const unsigned long xid = xid_named(x, "퀼스톤 대기화면");
    EXPECT_TRUE(eventually([&] {
      const auto states = x.facts(xid).net_wm_state;
      return std::find(states.begin(), states.end(), "_NET_WM_STATE_FULLSCREEN") != states.end();
    }));

    // The page shows the clock and the node's word from its snapshot.
    ASSERT_TRUE(wait_loaded(kStandbyWindow));
    EXPECT_TRUE(eventually_true(kStandby, "return /^\\d\\d:\\d\\d$/.test(document.getElementById('clock').textContent);"));
    display::mini_watch_pass(shell(), 0);
    EXPECT_TRUE(eventually_true(kStandby, "return document.getElementById('balance').textContent === '12.5 RVN';"));
    shot("desktop-standby.png", kStandbyWindow);

    // Any key leaves; the lock stays and the full window is back.
    eval_ending_page(kStandby, "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'a'}));");
    EXPECT_TRUE(eventually([&] { return !shell().window(kStandbyWindow) && visible(kMainWindow); }));
    EXPECT_TRUE(keystore::app_lock_is_locked());
  });
}

// The program itself, as `make run` starts it, with the display mode "mini"
// saved: no main window at start, the mini window at its corner, the tray
// menu with its submenus; the tray brings back the full window.
using DesktopProgramRun = DesktopTest;
TEST_F(DesktopProgramRun, StartsInTheSavedModeBesideItsTrayAndTheTraySwitchesModes) {
  StatusNotifierDouble host;
  ASSERT_TRUE(host.started());
  XProbe x;
  ASSERT_TRUE(x.ok());
  TempDir dir("qs-run");
  const fs::path home = dir / "home", node = dir / "node", bin = dir / "bin";
  fs::create_directories(home);
  fs::create_directories(node);
  fs::create_directories(bin);
  fs::create_symlink(sim_support_dir() / "ravend-sim", bin / "ravend");
  std::ofstream(home / "dorod-datadir.txt") << node.string() << "\n";
  std::ofstream(home / "mode.json") << R"({"mode":"wallet"})";
  std::ofstream(home / "display-mode.json") << R"({"mode":"mini"})";
  std::ofstream(node / "dorod.conf") << "rpcport=" << free_loopback_port()
                                     << "\nrpcuser=run\nrpcpassword=simpass\nsimwarmup=0.1\nsimpeers=8\n";
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ScopedEnv env_home("QUORN_DOROD_HOME", home.string());
  ScopedEnv env_path("PATH", path);
  ScopedEnv env_draw("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
  SpawnOptions opts;
  opts.err = ChildOutput::Capture;
  auto child = spawn_process(QS_PROGRAM, {}, opts);
  ASSERT_TRUE(child.ok()) << child.message();
  auto named = [&](const std::string& title) -> unsigned long {
    for (unsigned long w : x.client_windows())
      if (x.facts(w).net_wm_name == title) return w;
    return 0;
  };
  drive([&] {
    ASSERT_TRUE(eventually([&] { return named("퀼스톤 미니") != 0; }, std::chrono::seconds(30)))
        << child->captured_err();
    EXPECT_EQ(named("Quillstone Desktop"), 0u) << "the saved mode keeps the main window closed";
    EXPECT_TRUE(eventually([&] { return x.facts(named("퀼스톤 미니")).above(); }));
    ASSERT_TRUE(host.wait_item().has_value());
    std::optional<MenuNode> menu;
    ASSERT_TRUE(eventually([&] {
      menu = host.menu();
      return menu && menu->find("작은 창") && menu->find("작은 창")->toggle_state == 1 && menu->find("미니 창 닫기");
    })) << "the display mode checked and the mini window's entry saying it shows";
    // The tray's summary lines stand at the top outside the full window.
    EXPECT_NE(menu->children.front().label.find("노드"), std::string::npos) << menu->children.front().label;
    (void)shell().screenshot_for_tests(artifact_path("desktop-program-mini.png"));

    ASSERT_TRUE(host.click(menu->find("큰 창")->id));
    EXPECT_TRUE(eventually([&] { return named("Quillstone Desktop") != 0; }, std::chrono::seconds(20)));
    EXPECT_TRUE(eventually([&] {
      auto m = host.menu();
      return m && m->find("큰 창")->toggle_state == 1 && m->children.front().label == "타빅 부르기 / 숨기기";
    }));
    (void)shell().screenshot_for_tests(artifact_path("desktop-program-window.png"));
  });
  ::kill(child->pid(), SIGTERM);
  auto ended = child->wait_for(std::chrono::seconds(60));
  ASSERT_TRUE(ended.has_value()) << "still running after SIGTERM";
  EXPECT_EQ(ended->code, 0);
  // The mode chosen from the tray is the saved one now.
  std::ifstream saved(home / "display-mode.json");
  std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind(R"({"mode":"window",)", 0), 0u) << text;
}

}  // namespace
}  // namespace qs::test
