// A mood tried from the main window while the owner works in it: the
// companion stays out of the way, and its page, put away, wears the mood
// for when it next comes out.
#include "companion/companion_control.h"
#include "companion_fixture.h"
#include "x11_probe.h"

namespace qs::test {
namespace {

using DesktopCompanionMood = CompanionDesktopTest;

TEST_F(DesktopCompanionMood, AMoodTriedWithTheMainWindowInFrontChangesNothingOnTheDesktop) {
  use_program_handler();
  serve_program_pages();
  XProbe x;
  ASSERT_TRUE(x.ok());
  // On the screen: among the windows the window manager manages.
  auto mapped = [&](std::string_view label) {
    const unsigned long xid = shell().xid_for_tests(label);
    for (unsigned long w : x.client_windows())
      if (xid && w == xid) return true;
    return false;
  };
  auto main_in_front = [&] {
    auto st = shell().window_state(kMainWindow);
    return st && st->visible && st->focused && !st->minimized;
  };
  auto shown = [&] {
    auto w = shell().window(kCompanionWindow);
    return w && w->visible;
  };
  // Hidden and no longer focused: out of the way of the companion.
  auto main_away = [&] {
    auto st = shell().window_state(kMainWindow);
    return st && !st->visible && !st->focused;
  };
  const std::string wears = "const b = document.getElementById('bird'); return !!b && b.className === 'surprised';";
  drive([&] {
    ASSERT_NO_FATAL_FAILURE(start_companion());
    ASSERT_TRUE(wait_loaded(kMainWindow));
    // The companion was out once, so its page is in, and is put away again
    // by the main window coming forward.
    ASSERT_TRUE(shell().hide_window(kMainWindow).ok());
    ASSERT_TRUE(eventually(main_away));
    ASSERT_TRUE(assistant::companion_show_window(shell(), false).ok());
    ASSERT_TRUE(wait_loaded(kCompanionWindow));
    // Its figure is drawn from the settings it asks for after its listeners:
    // from then on a mood sent reaches it.
    ASSERT_TRUE(eventually_true(std::string(kCompanionWindow),
                                "const b = document.getElementById('bird'); return !!b && b.style.width !== '';"));
    ASSERT_TRUE(eventually([&] { return mapped(kCompanionWindow); }));
    ASSERT_TRUE(assistant::open_main_window(shell()).ok());
    ASSERT_TRUE(eventually(main_in_front)) << "the main window never came to the front";
    ASSERT_TRUE(eventually([&] { return !mapped(kCompanionWindow); }));

    // As the main window's button does: the command runs where a page's
    // command runs, between the windows' events.
    ASSERT_EQ(invoke_from_page(kMainWindow, "companion_signal", Json{{"kind", "surprised"}}),
              (Json{{"k", "v"}, {"v", nullptr}}));
    EXPECT_FALSE(shown()) << "the mood brought the companion out over the main window";
    EXPECT_TRUE(eventually_true(std::string(kCompanionWindow), wears)) << "the mood never reached the companion's page";
    EXPECT_FALSE(shown());
    EXPECT_FALSE(mapped(kCompanionWindow));
    EXPECT_TRUE(mapped(kMainWindow));
    EXPECT_TRUE(main_in_front());

    // Once the main window is out of the way, the companion comes out in it.
    ASSERT_TRUE(shell().hide_window(kMainWindow).ok());
    ASSERT_TRUE(eventually(main_away));
    ASSERT_TRUE(assistant::companion_show_window(shell(), false).ok());
    EXPECT_TRUE(eventually([&] { return mapped(kCompanionWindow); }));
    EXPECT_EQ(eval(std::string(kCompanionWindow), wears), Json(true));
    ASSERT_TRUE(assistant::companion_hide_window(shell()).ok());
    EXPECT_TRUE(eventually([&] { return !mapped(kCompanionWindow); }));
  });
}

}  // namespace
}  // namespace qs::test
