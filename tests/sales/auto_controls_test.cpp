// The controls around automatic delivery against the simulated node with
// an encrypted wallet: arming with a tested passphrase, the owner-token
// refusal, what the armed wallet exposes.
#include <gtest/gtest.h>

#include <fstream>

#include "base/json.h"
#include "crypto/base58.h"
#include "prices/price_services.h"
#include "prices/rvn_price.h"
#include "sales/auto_passphrase.h"
#include "sales/sales_commands.h"
#include "support/data_home_test.h"
#include "support/price_sim.h"
#include "support/waiting.h"
#include "support/wallet_test_support.h"

namespace qs::sales {
namespace {

using test::Calls;
using test::take_calls;

class AutoControls : public test::EncryptedWalletSuite {
 protected:
  static void SetUpTestSuite() {
    EncryptedWalletSuite::SetUpTestSuite();
    if (env_ && env_->ok) env_->node.receive(test::fresh_address(*env_), "2000", 1);
  }
  void SetUp() override {
    EncryptedWalletSuite::SetUp();
    ASSERT_TRUE(test::PriceSim::get().ok());
    prices::set_price_services(test::PriceSim::get().services(std::chrono::milliseconds(3000)));
    auto_passphrase_clear();
    take_calls(*env_);
  }
  void TearDown() override { auto_passphrase_clear(); }
  std::string run(std::string_view command, const Json& payload = Json::object()) {
    const InvokeAnswer a = shell_.run_json(command, payload);
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  static std::string elsewhere(std::uint8_t b) { return base58check_encode(kMainP2pkhVersion, Bytes(20, b)); }
  test::SubsystemShell shell_{sales_subsystem()};
};

// The sanitizer runtimes answer mlock with success and lock nothing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMlockLocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMlockLocks = false;
#else
constexpr bool kMlockLocks = true;
#endif
#else
constexpr bool kMlockLocks = true;
#endif

// Kilobytes of this process's memory locked out of swap.
long locked_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmLck:")) return std::stol(line.substr(6));
  return -1;
}

// The remembered passphrase sits in locked memory while held, and the sales
// exit step lets it go.
TEST(AutoPassphrase, HeldInLockedMemoryAndClearedAtExit) {
  auto_passphrase_clear();
  const long before = locked_kb();
  ASSERT_GE(before, 0);
  auto_passphrase_set(std::string(12 * 1024, 'p'));
  EXPECT_TRUE(auto_passphrase_armed());
  if (kMlockLocks) EXPECT_GE(locked_kb(), before + 8);
  EXPECT_EQ(auto_passphrase(), std::string(12 * 1024, 'p'));
  sales_subsystem().exit();
  EXPECT_FALSE(auto_passphrase_armed());
  EXPECT_EQ(auto_passphrase(), std::nullopt);
  EXPECT_EQ(locked_kb(), before);
}

TEST_F(AutoControls, OwnerTokensStopArming) {
  open_wallet(600);
  env_->result("issue", R"(["GEM",10,"","",0,true,false,""])");
  env_->result("issue", R"(["ORE",10,"","",0,true,false,""])");
  env_->node.generate(1);
  env_->result("sim_wallet", R"([{"lock":true}])");
  take_calls(*env_);
  EXPECT_EQ(run("owner_tokens"), R"(["GEM!","ORE!"])");
  const std::string right = std::string(test::kPassphrase);
  EXPECT_EQ(run("auto_enable", {{"passphrase", right}}),
            "error: 소유권 토큰이 이 컴퓨터에 있습니다 (GEM!, ORE!). 다른 지갑으로 옮긴 뒤에 켜 주세요 — 이 컴퓨터가 털리면 "
            "재고뿐 아니라 그 자산을 무한히 찍을 권리까지 넘어갑니다.");
  EXPECT_EQ(take_calls(*env_), (Calls{"listmyassets []", "listmyassets []"}));
  EXPECT_FALSE(auto_passphrase());
  // Moved to another wallet, the tokens no longer stand in the way.
  open_wallet(600);
  env_->result("transfer", R"(["GEM!",1,")" + elsewhere(7) + "\"]");
  env_->result("transfer", R"(["ORE!",1,")" + elsewhere(8) + "\"]");
  env_->node.generate(1);
  env_->result("sim_wallet", R"([{"lock":true}])");
  EXPECT_EQ(run("owner_tokens"), "[]");
  EXPECT_EQ(run("auto_enable", {{"passphrase", right}}), R"({"on":true,"encrypted":true})");
  EXPECT_EQ(auto_passphrase().value_or(""), right);
}

TEST_F(AutoControls, ArmingTestsThePassphraseAndLocksAfter) {
  // The listing failing does not stop arming.
  env_->result("sim_fault", R"([{"method":"listmyassets","kind":"error","code":-1,"message":"x"}])");
  EXPECT_EQ(run("auto_enable", {{"passphrase", "wrong horse"}}), "error: 암호가 맞지 않습니다.");
  EXPECT_EQ(take_calls(*env_), (Calls{"listmyassets []", "getwalletinfo []", R"(walletpassphrase ["***",2])"}));
  EXPECT_FALSE(auto_passphrase());
  // The owner's own window is closed too once the passphrase proved right.
  open_wallet(600);
  EXPECT_EQ(run("auto_enable", {{"passphrase", std::string(test::kPassphrase)}}), R"({"on":true,"encrypted":true})");
  EXPECT_EQ(take_calls(*env_), (Calls{"listmyassets []", "getwalletinfo []", R"(walletpassphrase ["***",2])",
                                      "walletlock []"}));
  EXPECT_TRUE(wallet_locked());
  // A wrong one later keeps the remembered one.
  EXPECT_TRUE(run("auto_enable", {{"passphrase", "wrong"}}).starts_with("error: "));
  EXPECT_EQ(auto_passphrase().value_or(""), test::kPassphrase);
  EXPECT_EQ(run("auto_disable"), "null");
  EXPECT_FALSE(auto_passphrase());
  EXPECT_TRUE(run("auto_enable", Json::object()).starts_with("error: "));
}

TEST_F(AutoControls, ExposureNeverFails) {
  const double balance = env_->result("getbalance").get<double>();
  auto price = prices::rvn_price_in("KRW");
  ASSERT_TRUE(price) << price.message();
  auto_passphrase_set("x");
  const Json e = test::parse(run("exposure"));
  EXPECT_EQ(e["rvn"], balance);
  EXPECT_NEAR(e["krw"].get<double>(), balance * price->rate, 1e-6 * balance * price->rate);
  EXPECT_EQ(e["armed"], true);
  // The node stopped answering: 0 RVN, still its value and the armed flag.
  env_->node.refuse_for(1);
  const Json down = test::parse(run("exposure"));
  EXPECT_EQ(json_write(down), R"({"rvn":0.0,"krw":0.0,"armed":true})");
  ASSERT_TRUE(test::eventually([] { return env_->node.call("getblockcount").status == 200; }));
}

// An unencrypted wallet: nothing to test or remember.
class AutoControlsPlain : public test::PlainWalletSuite {
 protected:
  void TearDown() override { auto_passphrase_clear(); }
  std::string run(std::string_view command, const Json& payload = Json::object()) {
    const InvokeAnswer a = shell_.run_json(command, payload);
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  test::SubsystemShell shell_{sales_subsystem()};
};

TEST_F(AutoControlsPlain, AnUnencryptedWalletKeepsWhatWasRemembered) {
  auto_passphrase_set("earlier");
  EXPECT_EQ(run("auto_enable", {{"passphrase", "another"}}), R"({"on":true,"encrypted":false})");
  EXPECT_EQ(take_calls(*env_), (Calls{"listmyassets []", "getwalletinfo []"}));
  EXPECT_EQ(auto_passphrase().value_or(""), "earlier");
  // No price to be had: no value, the flag still told.
  prices::PriceServices nowhere;
  for (std::string* base : {&nowhere.upbit, &nowhere.bithumb, &nowhere.binance, &nowhere.okx, &nowhere.frankfurter,
                            &nowhere.exchangerate_api})
    *base = "http://127.0.0.1:9";
  prices::set_price_services(nowhere);
  const Json e = test::parse(run("exposure"));
  EXPECT_TRUE(e["krw"].is_null()) << e;
  EXPECT_EQ(e["armed"], true);
}

}  // namespace
}  // namespace qs::sales
