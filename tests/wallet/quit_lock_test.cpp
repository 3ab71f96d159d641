#include <gtest/gtest.h>

#include "home/quit_gate.h"
#include "support/answer_json.h"
#include "wallet/wallet_commands.h"
#include "support/wallet_test_support.h"

namespace qs::wallet {
namespace {

using test::take_methods;

// The quit preparation, wired as the program wires it, locks a wallet the
// owner left open and says so; a locked wallet is left alone.
class QuitWalletLock : public test::EncryptedWalletSuite {
 protected:
  void SetUp() override {
    test::EncryptedWalletSuite::SetUp();
    wallet_subsystem().install();
  }
  void TearDown() override {
    cancel_quit();
    set_wallet_lock_ops({});
  }
};

TEST_F(QuitWalletLock, OpenWalletIsLockedBeforeQuitting) {
  open_wallet(600);
  auto answer = prepare_quit();
  ASSERT_TRUE(answer) << answer.message();
  EXPECT_EQ(json_write(test::answer_json(*answer)), R"({"lock":"locked"})");
  EXPECT_TRUE(wallet_locked());
  EXPECT_EQ(take_methods(*env_), (test::Calls{"getwalletinfo", "walletlock", "getwalletinfo"}));
  cancel_quit();

  auto again = prepare_quit();
  ASSERT_TRUE(again) << again.message();
  EXPECT_EQ(json_write(test::answer_json(*again)), R"({"lock":"locked"})");
  EXPECT_EQ(take_methods(*env_), (test::Calls{"getwalletinfo"}));
}

}  // namespace
}  // namespace qs::wallet
