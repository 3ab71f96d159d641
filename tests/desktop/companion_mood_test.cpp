// A mood tried from the main window while the owner works in it shows on
// the companion beside it: the window manager maps the companion and the
// main window's own focus coming and going does not put it away again.
#include "companion/companion_control.h"
#include "companion_fixture.h"
#include "x11_probe.h"

namespace qs::test {
namespace {

using DesktopCompanionMood = CompanionDesktopTest;

TEST_F(DesktopCompanionMood, AMoodTriedWithTheMainWindowInFrontShowsBesideIt) {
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
  // As the main window's button does: the command runs where a page's
  // command runs, between the windows' events.
  auto try_mood = [&](const std::string& kind) {
    return invoke_from_page(kMainWindow, "companion_signal", Json{{"kind", kind}});
  };
  const Json done{{"k", "v"}, {"v", nullptr}};
  drive([&] {
    ASSERT_NO_FATAL_FAILURE(start_companion());
    ASSERT_TRUE(wait_loaded(kMainWindow));
    ASSERT_TRUE(eventually(main_in_front)) << "the main window never came to the front";
    ASSERT_EQ(try_mood("surprised"), done);
    EXPECT_TRUE(eventually([&] { return mapped(kCompanionWindow); })) << "the companion was never mapped";
    EXPECT_TRUE(
        eventually_true(std::string(kCompanionWindow),
                        "const b = document.getElementById('bird'); return !!b && b.className === 'surprised';"));
    // The owner goes on in the main window: it has the focus again. Its
    // state is read on the loop, after the focus event's handlers ran.
    ASSERT_TRUE(shell().focus_window(kMainWindow).ok());
    ASSERT_TRUE(eventually(main_in_front));
    EXPECT_TRUE(shown()) << "the main window's focus put the companion away";
    ASSERT_EQ(try_mood("joy"), done);
    EXPECT_TRUE(eventually_true(std::string(kCompanionWindow),
                                "const b = document.getElementById('bird'); return !!b && b.className === 'joy';"));
    EXPECT_TRUE(shown());
    EXPECT_TRUE(mapped(kCompanionWindow)) << "the main window's focus put the companion away";
    EXPECT_TRUE(mapped(kMainWindow)) << "the main window went away";
    ASSERT_TRUE(assistant::companion_hide_window(shell()).ok());
    EXPECT_TRUE(eventually([&] { return !mapped(kCompanionWindow); }));
  });
}

}  // namespace
}  // namespace qs::test
