// The map screen's sample shop through the real core.
#include "browser_flows.h"

namespace qs::test {
namespace {

using BrowserSampleShop = BrowserFlows;
TEST_F(BrowserSampleShop, TheSampleReachesThePhonesAndItsWalkNamesThisWindowsScreens) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const Json seen = run_flow("sample_shop.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  ASSERT_EQ(seen["walk"].size(), 5u) << json_write(seen);
  for (const Json& step : seen["found"]) EXPECT_EQ(step[2], true) << json_write(step);

  // The phones' copy is the sample shop the desktop now holds.
  const Json published = shop_server::server_state().shop_profile->get();
  const Json stored = shop::load_shop_json();
  ASSERT_TRUE(stored["menu"].is_array() && !stored["menu"].empty()) << json_write(stored);
  EXPECT_EQ(published.value("name", ""), stored.value("name", "")) << json_write(published);
  ASSERT_TRUE(published["menu"].is_array()) << json_write(published);
  EXPECT_EQ(published["menu"].size(), stored["menu"].size()) << json_write(published);
}

}  // namespace
}  // namespace qs::test
