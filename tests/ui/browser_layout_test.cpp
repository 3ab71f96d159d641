// Every screen of the window at its smallest size and at full HD, against
// the real core: nothing runs past its card, no table cell is squeezed
// until its words break.
#include "browser_flows.h"

namespace qs::test {
namespace {

using BrowserLayout = BrowserFlows;
TEST_F(BrowserLayout, EveryScreenFitsAtTheSmallestWindowAndAtFullHd) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const Json seen = run_flow("layout_screens.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_GE(seen["screens"].size(), 10u) << json_write(seen["screens"]);
  EXPECT_EQ(seen["faults"], Json::object()) << json_write(seen["faults"]);
}

}  // namespace
}  // namespace qs::test
