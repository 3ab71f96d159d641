// The page processes of the shell's windows with the shell's part loaded
// into them (src/platform_gtk/web_process/): each gives back the pages its
// start read once the windows are left alone a while, not while the owner
// is at work on them.
#include <chrono>
#include <thread>

#include "desktop_fixture.h"
#include "x11_probe.h"

namespace qs::test {
namespace {

class PageProcesses : public DesktopTest {
 protected:
  PageProcesses() { web_process_folder_ = QS_WEB_PROCESS_FOLDER; }
};

TEST_F(PageProcesses, GiveBackTheirStartsPagesOnceTheOwnerLeavesTheWindowsAlone) {
  drive([&] {
    XProbe x;
    open("main");
    const unsigned long xid = shell().xid_for_tests("main");
    // Clicks on the page, each well within the quiet spell of the last:
    // the start is not over.
    for (int i = 0; i < 16; ++i) {
      ASSERT_TRUE(x.click(xid, 40, 40));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ASSERT_FALSE(shell().page_process_gave_back_for_tests("main").has_value()) << "after click " << i;
    }
    // Left alone, the page process gives back what its start read. How much
    // is not asked here: only pages no other process maps go, and another
    // page process on the machine (another test's, another session's) may
    // map them all; the heap test counts them on a file of its own.
    EXPECT_TRUE(eventually([&] { return shell().page_process_gave_back_for_tests("main").has_value(); },
                           std::chrono::seconds(30)));
    // A second window, in a page process that gave back already or a new
    // one, is asked at the next quiet spell too.
    open("second");
    EXPECT_TRUE(eventually([&] { return shell().page_process_gave_back_for_tests("second").has_value(); },
                           std::chrono::seconds(30)));
  });
}

}  // namespace
}  // namespace qs::test
