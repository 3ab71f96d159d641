// The page's ready line against the real core: the start-up timing reads
// it as the moment the owner has a screen to act on.
#include <set>
#include <string>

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
  // A frame with the tabs and the screen in it reached the screen first,
  // however late the frames come.
  EXPECT_GE(at.value("framesSincePlaced", 0), 2) << json_write(at);
}

// The window's first script holds the start only: the open screen's own
// script comes when it opens, the other screens' not at all.
TEST_F(BrowserReadyLine, OnlyTheOpenScreensScriptIsFetched) {
  boot_in_wallet_mode();
  const Json seen = run_flow("ready_line.mjs");
  ASSERT_TRUE(seen["atReady"].is_object() && seen["scripts"].is_array()) << json_write(seen);
  const std::string screen = seen["atReady"].value("screen", std::string());
  std::set<std::string> scripts;
  for (const Json& s : seen["scripts"]) scripts.insert(s.get<std::string>());
  EXPECT_TRUE(scripts.contains("main")) << json_write(seen);
  EXPECT_TRUE(scripts.contains(screen)) << json_write(seen);
  for (const char* other : {"shop", "settings", "create", "market", "tavik", "bookings"}) {
    if (screen != other) {
      EXPECT_FALSE(scripts.contains(other)) << other << ": " << json_write(seen);
    }
  }
}

}  // namespace
}  // namespace qs::test
