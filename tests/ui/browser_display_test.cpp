// Flows of the main window about how the program sits on the screen and
// whether money and the shop are in order.
#include "browser_flows.h"
#include "display/display_mode.h"
#include "display/health.h"
#include "keystore/app_lock.h"
#include "keystore/app_unlock.h"
#include "node/service_health.h"
#include "support/answer_json.h"

namespace qs::test {
namespace {

using BrowserDisplayAndHealth = BrowserFlows;
TEST_F(BrowserDisplayAndHealth, DisplayCardAndTheHealthCardsReachTheCore) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  // What the core itself says, which the page must show unchanged.
  const InvokeAnswer standby = ask("standby_open", Json::object());
  ASSERT_TRUE(standby.is_error());
  ASSERT_EQ(standby.error, keystore::kNoWalletPassText);
  keystore::reset_app_lock_for_tests();

  const Json seen = run_flow("display_and_health.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["modeRefused"], display::kNoTrayKo);
  EXPECT_EQ(seen["standbyRefused"], standby.error);
  ASSERT_TRUE(shell_.window(kMiniWindow)) << "the mini window was asked for";
  EXPECT_TRUE(shell_.window(kMiniWindow)->visible);
  EXPECT_FALSE(keystore::app_lock_is_locked()) << "a refused standby locks nothing";

  const Json money = test::answer_json(display::money_status());
  EXPECT_EQ(seen["money"][0], money["node"]["why"]);
  const Json shop = test::answer_json(node::service_health(false, false));
  EXPECT_EQ(seen["shop"][0], shop["why"]);
  EXPECT_EQ(shop["state"], "no_orders") << "the phone server was never started";
}

}  // namespace
}  // namespace qs::test
