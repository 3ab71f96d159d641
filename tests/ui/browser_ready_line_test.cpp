// The page's ready line against the real core: the start-up timing reads
// it as the moment the owner has a screen to act on.
#include "browser_flows.h"

namespace qs::test {
namespace {

using BrowserReadyLine = BrowserFlows;
TEST_F(BrowserReadyLine, TheReadyLineFollowsTheFirstScreensContent) {
  boot_in_wallet_mode();
  const Json seen = run_flow("ready_line.mjs");
  ASSERT_TRUE(seen.is_object() && seen["atReady"].is_object()) << json_write(seen);
  const Json& at = seen["atReady"];
  EXPECT_GT(at.value("tabs", 0), 0) << json_write(at);
  EXPECT_TRUE(at["screen"].is_string()) << json_write(at);
  EXPECT_EQ(at["screenReady"], true) << json_write(at);
  EXPECT_GT(at.value("screenText", 0), 0) << json_write(at);
}

}  // namespace
}  // namespace qs::test
