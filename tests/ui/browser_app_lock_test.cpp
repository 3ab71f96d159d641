// The program lock card in a real browser against the real core.
#include "browser_flows.h"
#include "home/paths.h"
#include "keystore/app_lock.h"
#include "keystore/app_unlock.h"

namespace qs::test {
namespace {

class BrowserAppLock : public BrowserFlows {
 protected:
  void SetUp() override {
    BrowserFlows::SetUp();
    keystore::reset_app_lock_for_tests();
  }
  void TearDown() override {
    keystore::reset_app_lock_for_tests();
    BrowserFlows::TearDown();
  }
};

TEST_F(BrowserAppLock, TheSettingsCardLocksAndUnlocksThroughTheCore) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const Json seen = run_flow("app_lock.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  // A wallet without passphrase: the shop lock is refused in the core's
  // words, without its marker; a manual lock is taken.
  EXPECT_EQ(seen["storeRefused"], std::string(keystore::kNoWalletPassText));
  EXPECT_EQ(seen["lockedLine"], "잠겨 있습니다 (직접 잠금)");
  EXPECT_EQ(seen["unlockedSays"], "풀었습니다. 지갑 암호도 백업 암호도 없어 아무 글자로나 풀립니다.");
  EXPECT_EQ(seen["finalLine"], "잠겨 있지 않습니다");
  // The file in the data home says unlocked.
  EXPECT_EQ(read_text(app_home_path("app-lock.json")), R"({"locked":false,"reason":null,"since":null})");
}

}  // namespace
}  // namespace qs::test
