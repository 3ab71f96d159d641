// The companion on real windows: it starts hidden beside the main window,
// its tray menu reaches a StatusNotifier host, a call from the tray shows it
// floating above the others, and with the bubble closed only the figure's
// ellipse takes the pointer.
#include "assistant/companion_setup.h"
#include "assistant/companion_window.h"
#include "desktop_fixture.h"
#include "support/dbus_doubles.h"
#include "x11_probe.h"

namespace qs::test {
namespace {

using DesktopCompanion = DesktopTest;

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
    ASSERT_TRUE(assistant::companion_setup(shell()).ok());
    EXPECT_TRUE(eventually([&] { return shell().window("main") && shell().window("main")->visible; }));
    ASSERT_TRUE(shell().window(kCompanionWindow));
    EXPECT_FALSE(shell().window(kCompanionWindow)->visible);
    ASSERT_TRUE(host.wait_item().has_value());
    auto menu = host.menu();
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
    const XWindowFacts f = x.facts(companion_xid());
    EXPECT_TRUE(f.skip_taskbar());
    EXPECT_TRUE(f.above());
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

}  // namespace
}  // namespace qs::test
