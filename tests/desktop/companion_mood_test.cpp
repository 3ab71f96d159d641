// A mood tried from the main window while the owner works in it shows on
// the companion beside it: the window manager maps the companion and the
// main window's own focus coming and going does not put it away again.
#include "companion/companion_control.h"
#include "companion/companion_setup.h"
#include "companion/companion_window.h"
#include "desktop_fixture.h"
#include "x11_probe.h"

namespace qs::test {
namespace {

using DesktopCompanionMood = DesktopTest;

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
  drive([&] {
    ASSERT_TRUE(assistant::companion_setup(shell()).ok());
    ASSERT_TRUE(wait_loaded(kMainWindow));
    ASSERT_TRUE(eventually(main_in_front)) << "the main window never came to the front";
    ASSERT_TRUE(assistant::companion_signal(shell(), "surprised").ok());
    EXPECT_TRUE(eventually([&] { return mapped(kCompanionWindow); })) << "the companion was never mapped";
    EXPECT_TRUE(
        eventually_true(std::string(kCompanionWindow),
                        "const b = document.getElementById('bird'); return !!b && b.className === 'surprised';"));
    // The owner goes on in the main window: it has the focus again.
    ASSERT_TRUE(shell().focus_window(kMainWindow).ok());
    ASSERT_TRUE(eventually(main_in_front));
    ASSERT_TRUE(assistant::companion_signal(shell(), "joy").ok());
    EXPECT_TRUE(eventually_true(std::string(kCompanionWindow),
                                "const b = document.getElementById('bird'); return !!b && b.className === 'joy';"));
    EXPECT_TRUE(mapped(kCompanionWindow)) << "the main window's focus put the companion away";
    EXPECT_TRUE(mapped(kMainWindow)) << "the main window went away";
    ASSERT_TRUE(assistant::companion_hide_window(shell()).ok());
    EXPECT_TRUE(eventually([&] { return !mapped(kCompanionWindow); }));
  });
}

}  // namespace
}  // namespace qs::test
