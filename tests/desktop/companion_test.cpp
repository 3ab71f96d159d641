// The companion on real windows: it starts hidden beside the main window,
// its tray menu reaches a StatusNotifier host, a call from the tray shows it
// floating above the others, and with the bubble closed only the figure's
// ellipse takes the pointer.
#include <unistd.h>

#include <cmath>

#include "companion/companion_control.h"
#include "companion_fixture.h"
#include "support/dbus_doubles.h"
#include "x11_probe.h"

namespace qs::test {
namespace {

using DesktopCompanion = CompanionDesktopTest;

// The web engine's page processes below this one.
int web_processes() { return static_cast<int>(web_processes_below(::getpid()).size()); }

std::vector<std::string> item_labels(const MenuNode& node) {
  std::vector<std::string> out;
  for (const auto& c : node.children) out.push_back(c.label);
  return out;
}

TEST_F(DesktopCompanion, StartsBesideTheMainWindowAndTheTrayCallsIt) {
  use_program_handler();
  StatusNotifierDouble host;
  ASSERT_TRUE(host.started());
  XProbe x;
  ASSERT_TRUE(x.ok());
  auto companion_xid = [&]() -> unsigned long {
    for (unsigned long w : x.client_windows())
      if (x.facts(w).net_wm_name == "퀼스톤 · 타빅") return w;
    return 0;
  };
  drive([&] {
    ASSERT_NO_FATAL_FAILURE(start_companion());
    EXPECT_TRUE(eventually([&] { return shell().window("main") && shell().window("main")->visible; }));
    ASSERT_TRUE(shell().window(kCompanionWindow));
    EXPECT_FALSE(shell().window(kCompanionWindow)->visible);
    ASSERT_TRUE(host.wait_item().has_value());
    auto menu = host.wait_menu();
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(item_labels(*menu), (std::vector<std::string>{"타빅 부르기 / 숨기기", "큰 화면 열기", "시작 인사",
                                                              "로그인 때 자동 실행", "종료 (손님 주문도 멈춥니다)"}));

    // The main window out of the way, the tray's call shows the companion.
    ASSERT_TRUE(shell().hide_window(kMainWindow).ok());
    ASSERT_TRUE(eventually([&] {
      auto st = shell().window_state(kMainWindow);
      return st && !st->visible && !st->focused;
    }));
    ASSERT_TRUE(host.click(menu->find("타빅 부르기 / 숨기기")->id));
    ASSERT_TRUE(eventually([&] { return companion_xid() != 0; }));
    // The window manager puts its states on once it has mapped the window.
    XWindowFacts f;
    const bool states_on = eventually([&] {
      f = x.facts(companion_xid());
      return f.skip_taskbar() && f.above();
    });
    EXPECT_TRUE(states_on) << "skip taskbar " << f.skip_taskbar() << ", above " << f.above();
    EXPECT_EQ(f.decorated, std::optional<bool>(false));

    // Closed bubble: the pointer thread narrows the input to the ellipse.
    ASSERT_TRUE(assistant::companion_set_bubble(shell(), false, 140).ok());
    EXPECT_TRUE(eventually([&] {
      auto shape = x.input_shape(companion_xid());
      return shape && shape->size() > 4;
    }));
    ASSERT_TRUE(assistant::companion_hide_window(shell()).ok());
    EXPECT_TRUE(eventually([&] { return companion_xid() == 0; }));
  });
}

// Hidden, the companion holds no page and no web process of its own; the
// first call starts them, and its page comes up showing the figure.
TEST_F(DesktopCompanion, StartsItsPageOnlyWhenFirstShown) {
  use_program_handler();
  serve_program_pages();
  drive([&] {
    ASSERT_TRUE(assistant::companion_setup(shell()).ok());
    ASSERT_TRUE(wait_loaded(kMainWindow));
    const int hidden = web_processes();
    EXPECT_FALSE(shell().page_loaded_for_tests(kCompanionWindow));
    // The main window on the screen would take the call itself.
    ASSERT_TRUE(shell().hide_window(kMainWindow).ok());
    ASSERT_TRUE(eventually([&] {
      auto st = shell().window_state(kMainWindow);
      return st && !st->visible && !st->focused;
    }));
    ASSERT_TRUE(assistant::companion_show_window(shell(), true).ok());
    ASSERT_TRUE(wait_loaded(kCompanionWindow));
    EXPECT_TRUE(eventually([&] { return web_processes() == hidden + 1; })) << web_processes() << " vs " << hidden;
    EXPECT_TRUE(eventually_true(std::string(kCompanionWindow),
                                "const b = document.getElementById('bird'); return !!b && b.style.width !== '';"));
    ASSERT_TRUE(assistant::companion_hide_window(shell()).ok());
  });
}

// A mood tried from the main window (「표정 바꿔 보기」) while the
// companion's page never started: nothing takes it, the answer says so, and
// the companion stays put away.
TEST_F(DesktopCompanion, AMoodTriedBeforeTheCompanionsPageStartedIsRefused) {
  use_program_handler();
  serve_program_pages();
  drive([&] {
    ASSERT_NO_FATAL_FAILURE(start_companion());
    ASSERT_TRUE(wait_loaded(kMainWindow));
    EXPECT_FALSE(shell().page_loaded_for_tests(kCompanionWindow));
    const Json answer = invoke_from_page(kMainWindow, "companion_signal", Json{{"kind", "joy"}});
    EXPECT_EQ(answer["k"], "e") << json_write(answer);
    EXPECT_EQ(answer["v"], std::string(assistant::kCompanionFailed));
    ASSERT_TRUE(shell().window(kCompanionWindow));
    EXPECT_FALSE(shell().window(kCompanionWindow)->visible);
    EXPECT_FALSE(shell().page_loaded_for_tests(kCompanionWindow));
  });
}

// A call opens the bubble: the window grows around the figure to the shape
// the layout gives, and folding it gives back the figure's square.
TEST_F(DesktopCompanion, TheBubbleGrowsTheWindowAndFoldingShrinksIt) {
  use_program_handler();
  drive([&] {
    ASSERT_NO_FATAL_FAILURE(start_companion());
    ASSERT_TRUE(eventually([&] { return shell().window("main") && shell().window("main")->visible; }));
    ASSERT_TRUE(shell().hide_window(kMainWindow).ok());
    ASSERT_TRUE(eventually([&] {
      auto st = shell().window_state(kMainWindow);
      return st && !st->visible && !st->focused;
    }));
    ASSERT_TRUE(assistant::companion_show_window(shell(), true).ok());
    auto resident = shell().state().get<assistant::Resident>();
    ASSERT_TRUE(resident);
    auto layout_now = [&] {
      std::lock_guard lock(resident->layout_mu);
      return resident->layout;
    };
    auto inner_becomes = [&](double w, double h) {
      return eventually([&] {
        auto st = shell().window_state(kCompanionWindow);
        return st && st->visible && st->inner_size == (PhysicalSize{int(std::lround(w)), int(std::lround(h))});
      });
    };
    const assistant::Layout open = layout_now();
    EXPECT_GT(open.height, open.bird);
    EXPECT_TRUE(inner_becomes(open.width, open.height)) << open.width << "x" << open.height;
    // The window manager places the window a moment after its size.
    EXPECT_TRUE(eventually([&] {
      auto st = shell().window_state(kCompanionWindow);
      return st && std::abs(st->outer_position.x - open.x) <= 1.0;
    })) << shell().window_state(kCompanionWindow)->outer_position.x
        << " vs " << open.x;
    // It opened where the figure was put, at the bottom right of the work
    // area, though the window had never been on the screen before.
    const Rect area = shell().work_areas().front();
    EXPECT_GT(open.x + open.bird_left, area.x + area.width * 0.75) << open.x;
    EXPECT_GT(open.y + open.bird_top, area.y + area.height * 0.6) << open.y;

    // Folded below GTK's smallest fixed window (200 x 200).
    ASSERT_TRUE(assistant::companion_set_bubble(shell(), false, 140).ok());
    const assistant::Layout closed = layout_now();
    EXPECT_EQ(closed.width, closed.bird);
    EXPECT_LT(closed.bird, 200);
    EXPECT_TRUE(inner_becomes(closed.bird, closed.bird)) << closed.bird;
    ASSERT_TRUE(assistant::companion_hide_window(shell()).ok());
  });
}

}  // namespace
}  // namespace qs::test
