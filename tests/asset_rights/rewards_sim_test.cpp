// Holder rewards against the simulated node with its full asset index and
// an encrypted wallet: booking, listing and cancelling snapshots, the
// holders at a height, and the distribution dry and real, relocked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "asset_rights/asset_rights_commands.h"
#include "asset_rights/rewards.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "platform/headless_shell.h"
#include "support/node_sim_env.h"
#include "support/wallet_test_support.h"

namespace qs::asset_rights {
namespace {

using test::kPassphrase;
using test::take_calls;

class RewardSim : public test::EncryptedWalletSuite {
 protected:
  static void SetUpTestSuite() {
    start_encrypted(test::main_chain({"-assetindex=1", "-simminrewardheight=2"}), [](test::SimEnv& env) {
      env.result("sim_receive",
                 "[{\"address\":\"" + test::fresh_address(env) + "\",\"amount\":5000,\"confirmations\":1}]");
      env.result("issue", R"(["SHARE",100,"","",0,true,false,""])");
      holder_a_ = test::fresh_address(env);
      holder_b_ = test::fresh_address(env);
      env.result("transfer", "[\"SHARE\",30,\"" + holder_a_ + "\"]");
      env.result("transfer", "[\"SHARE\",10,\"" + holder_b_ + "\"]");
      env.node.generate(1);
    });
  }
  void SetUp() override {
    EncryptedWalletSuite::SetUp();
    if (HasFatalFailure()) return;
    auto registry = std::make_shared<Registry>();
    asset_rights_subsystem().register_commands(*registry);
    ASSERT_TRUE(registry->problems().empty());
    shell_.set_command_handler(make_invoke_handler(registry));
    take_calls(*env_);
  }
  std::string outcome(std::string_view command, Json payload = Json::object()) {
    const InvokeAnswer a = shell_.invoke("main", command, std::move(payload)).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  static std::int64_t height() { return env_->result("getblockcount").get<std::int64_t>(); }
  static inline std::string holder_a_, holder_b_;
  HeadlessShell shell_;
};

TEST_F(RewardSim, BookListSnapshotAndCancel) {
  EXPECT_EQ(outcome("reward_ready"), R"({"ready":true,"why":"","fix":""})");
  const std::int64_t h = height();
  EXPECT_EQ(outcome("reward_now"), R"({"height":)" + std::to_string(h) + R"(,"suggest":)" + std::to_string(h + 10) +
                                       R"(,"seconds_per_block":60})");
  EXPECT_EQ(outcome("reward_request", Json{{"asset", "   "}, {"height", h + 5}}), "error: 자산 이름이 필요합니다.");
  EXPECT_EQ(outcome("reward_request", Json{{"asset", "share"}, {"height", h}}),
            "error: 지나간 블록(" + std::to_string(h) + ")으로는 예약할 수 없습니다. 지금이 " + std::to_string(h) +
                " 번이니 그보다 뒤를 고르세요.");
  take_calls(*env_);
  EXPECT_EQ(outcome("reward_request", Json{{"asset", " share "}, {"height", h + 1}}),
            R"({"asset":"SHARE","height":)" + std::to_string(h + 1) + R"(,"now":)" + std::to_string(h) +
                R"(,"blocks_away":1})");
  EXPECT_EQ(take_calls(*env_).back(), "requestsnapshot [\"SHARE\"," + std::to_string(h + 1) + "]");
  ASSERT_TRUE(json_parse(outcome("reward_request", Json{{"asset", "SHARE"}, {"height", h + 3}}))->is_object());
  take_calls(*env_);
  const Json listed = *json_parse(outcome("reward_requests", Json{{"asset", " "}}));
  EXPECT_EQ(listed["requests"].size(), 2u);
  EXPECT_EQ(take_calls(*env_).front(), "listsnapshotrequests []");
  EXPECT_EQ(outcome("reward_cancel", Json{{"asset", "share"}, {"height", h + 3}}), R"({"cancelled":true})");
  EXPECT_EQ(json_parse(outcome("reward_requests", Json{{"asset", "share"}}))->at("requests").size(), 1u);

  env_->node.generate(1);
  const Json snap = *json_parse(outcome("reward_snapshot", Json{{"asset", "share"}, {"height", h + 1}}));
  EXPECT_EQ(snap["asset"], "SHARE");
  EXPECT_EQ(snap["holders"], 3);
  EXPECT_EQ(snap["total_owned"], 100.0);
  EXPECT_EQ(snap["owners"].size(), 3u);
  // A height the node took no snapshot at: said so, not "no holders".
  EXPECT_EQ(outcome("reward_snapshot", Json{{"asset", "share"}, {"height", h + 2}}),
            "error: " + std::to_string(h + 2) +
                " 번 블록에는 SHARE 의 보유 기록(스냅샷)이 없습니다. 스냅샷은 미리 예약한 블록에서만 남습니다.");
}

// Holdings add up in whole units: 0.1 and 0.2 make 0.3.
TEST_F(RewardSim, HoldingsAddUpInWholeUnits) {
  env_->result("sim_fault", R"([{"method":"getsnapshot","kind":"result","result":{"name":"TENTH","height":9,)"
                            R"("owners":[{"address":"Ra","amount_owned":0.1},{"address":"Rb","amount_owned":0.2}]}}])");
  const Json snap = *json_parse(outcome("reward_snapshot", Json{{"asset", "TENTH"}, {"height", 9}}));
  EXPECT_EQ(snap["holders"], 2);
  EXPECT_EQ(json_write(snap["total_owned"]), "0.3");
}

// The node wants an unlocked wallet for a dry run too: both the dry run and
// the real one open a locked wallet for 60 s and lock it again; only the
// real one pays.
TEST_F(RewardSim, DistributeDryAndRealOnALockedWallet) {
  const std::int64_t h = height() + 1;
  ASSERT_TRUE(json_parse(outcome("reward_request", Json{{"asset", "SHARE"}, {"height", h}}))->is_object());
  env_->node.generate(3);
  Json args{{"asset", " share"}, {"height", h}, {"payWith", "rvn"}, {"amount", 10}, {"skip", {holder_b_}}, {"dry", false}};
  Json zero = args;
  zero["amount"] = 0;
  EXPECT_EQ(outcome("reward_distribute", zero), "error: 나눠 줄 양이 0보다 커야 합니다.");
  EXPECT_EQ(outcome("reward_distribute", args), "error: 지갑이 잠겨 있습니다. 암호가 필요합니다.");
  Json dry = args;
  dry["dry"] = true;
  EXPECT_EQ(outcome("reward_distribute", dry), "error: 지갑이 잠겨 있습니다. 암호가 필요합니다.");
  take_calls(*env_);
  dry["passphrase"] = kPassphrase;
  const Json tried = *json_parse(outcome("reward_distribute", dry));
  EXPECT_EQ(tried["dry"], true);
  EXPECT_FALSE(tried["result"].is_null()) << json_write(tried);
  const auto dry_calls = take_calls(*env_);
  ASSERT_EQ(dry_calls.size(), 4u);
  EXPECT_EQ(dry_calls[1], R"(walletpassphrase ["***",60])");
  EXPECT_EQ(dry_calls[2], R"(distributereward ["SHARE",)" + std::to_string(h) + R"(,"RVN",10.0,")" + holder_b_ +
                              R"(","",true])");
  EXPECT_EQ(dry_calls.back(), "walletlock []");
  EXPECT_TRUE(wallet_locked());
  args["passphrase"] = kPassphrase;
  const Json paid = *json_parse(outcome("reward_distribute", args));
  EXPECT_EQ(paid, (Json{{"asset", "SHARE"}, {"pay_with", "RVN"}, {"height", h}, {"amount", 10.0}, {"dry", false},
                        {"result", "Created reward distribution"}}));
  const auto calls = take_calls(*env_);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1], R"(walletpassphrase ["***",60])");
  EXPECT_EQ(calls.back(), "walletlock []");
  EXPECT_TRUE(wallet_locked());
  // The holders but B share the 10 RVN in proportion: the payout's outputs
  // other than its change add up to 10, none of them to B.
  double shared = 0;
  std::string payout;
  for (const Json& c : env_->result("listunspent", "[0,0]")) {
    if (c["amount"].get<double>() > 1000) continue;  // the wallet's change
    EXPECT_NE(c["address"], holder_b_);
    shared += c["amount"].get<double>();
    payout = c["txid"];
  }
  EXPECT_NEAR(shared, 10.0, 1e-7);
  const Json status = *json_parse(outcome(
      "reward_status", Json{{"asset", "share"}, {"height", h}, {"payWith", "RVN"}, {"amount", 10}, {"skip", {holder_b_}}}));
  EXPECT_EQ(status["Asset Name"], "SHARE");
  // Paid once: the node refuses the same distribution again, and the wallet ends locked.
  EXPECT_NE(outcome("reward_distribute", args).find("already be created"), std::string::npos);
  EXPECT_TRUE(wallet_locked());
}

// With the asset index off every index-only answer becomes one message;
// the probe says not ready.
TEST_F(RewardSim, IndexOff) {
  const std::string off =
      R"(,"count":-1,"result":"_This rpc call is not functional unless -assetindex is enabled. To enable, please run the wallet with -assetindex, this will require a reindex to occur")";
  for (const char* m : {"listsnapshotrequests", "requestsnapshot"})
    env_->result("sim_fault", std::string(R"([{"method":")") + m + R"(","kind":"result")" + off + "}]");
  EXPECT_EQ(json_parse(outcome("reward_ready"))->at("ready"), false);
  EXPECT_EQ(outcome("reward_requests", Json{{"asset", ""}}), "error: " + std::string(kRewardIndexOffText));
  EXPECT_EQ(outcome("reward_request", Json{{"asset", "SHARE"}, {"height", height() + 9}}),
            "error: " + std::string(kRewardIndexOffText));
}

}  // namespace
}  // namespace qs::asset_rights
