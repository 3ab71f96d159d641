#pragma once
// The companion on real windows with its fold-away held: on a loaded
// machine a test's own steps can outlast the twelve seconds after a call,
// and the fold-away would put the companion away behind them.
#include "companion/companion_setup.h"
#include "companion/companion_window.h"
#include "desktop_fixture.h"

namespace qs::test {

class CompanionDesktopTest : public DesktopTest {
 protected:
  void TearDown() override {
    DesktopTest::TearDown();
    assistant::set_companion_timer_for_tests(nullptr);
  }
  // On the driver thread: the companion set up, its fold-aways never run.
  // Held only after the setup, which so still starts its pointer thread.
  void start_companion() {
    ASSERT_TRUE(assistant::companion_setup(shell()).ok());
    assistant::set_companion_timer_for_tests([](std::uint64_t) {});
  }
};

}  // namespace qs::test
