// The holder rewards screen in the browser against the real core and a node
// with its full asset index: what the page said must be what the node holds
// afterwards, and the payout asks before it sends.
#include <fstream>

#include "asset_rights/rewards.h"
#include "browser_flows.h"
#include "payout/payout_journal.h"
#include "support/fixture_node_call.h"

namespace qs::test {
namespace {

constexpr const char* kRewardAsset = "SHOPCOIN";

class BrowserRewards : public BrowserFlows {
 protected:
  void SetUp() override {
    BrowserFlows::SetUp();
    if (IsSkipped()) return;
    std::ofstream(node() / "dorod.conf", std::ios::app) << "assetindex=1\n";
  }
  static int64_t tip() {
    const auto height = node_rpc("getblockcount", Json::array());
    return height.ok() && height->is_number_integer() ? height->get<int64_t>() : -1;
  }
  // The program started on a funded wallet holding the reward asset, a
  // snapshot of it booked at the next block, and `blocks` mined after it:
  // the snapshot's height.
  int64_t booked_snapshot(int blocks) {
    boot_in_wallet_mode();
    if (HasFatalFailure()) return -1;
    EXPECT_FALSE(funded_own_address("1000").empty());
    EXPECT_TRUE(qs::test::fixture_node_call("issue", Json::array({kRewardAsset, 1000})).ok());
    EXPECT_TRUE(node_rpc("sim_generate", Json::array({1})).ok());
    const int64_t snapshot = tip() + 1;
    EXPECT_FALSE(ask("reward_request", Json{{"asset", kRewardAsset}, {"height", snapshot}}).is_error());
    EXPECT_TRUE(node_rpc("sim_generate", Json::array({blocks})).ok());
    return snapshot;
  }
};

TEST_F(BrowserRewards, BookCancelSeeHoldersAndPayAfterTheQuestion) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const std::string own = funded_own_address("1000");
  ASSERT_FALSE(own.empty());
  ASSERT_TRUE(qs::test::fixture_node_call("issue", Json::array({kRewardAsset, 1000})).ok());
  ASSERT_TRUE(node_rpc("sim_generate", Json::array({1})).ok());
  // A snapshot taken 61 blocks ago: old enough to pay out on.
  const int64_t snapshot = tip() + 1;
  const InvokeAnswer booked = ask("reward_request", Json{{"asset", kRewardAsset}, {"height", snapshot}});
  ASSERT_FALSE(booked.is_error()) << booked.error;
  ASSERT_TRUE(node_rpc("sim_generate", Json::array({61})).ok());
  const int64_t now = tip();

  const Json seen = run_flow("rewards.mjs", {kRewardAsset, own});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["now"], "지금 " + std::to_string(now) + "번 블록 · 블록 하나에 약 1분");
  EXPECT_EQ(seen["booked"],
            std::string("SHOPCOIN 보유자 기록을 ") + std::to_string(now + 10) + "번 블록에 예약했습니다 (10블록 뒤).");
  EXPECT_EQ(seen["cancelled"], "SHOPCOIN " + std::to_string(now + 10) + "번 블록 예약을 지웠습니다.");
  EXPECT_EQ(seen["requests"].size(), 1u);
  const auto left = node_rpc("listsnapshotrequests", Json::array());
  ASSERT_TRUE(left.ok());
  EXPECT_EQ(*left, Json::array({Json{{"asset_name", kRewardAsset}, {"block_height", snapshot}}}));

  const auto taken = node_rpc("getsnapshot", Json::array({kRewardAsset, snapshot}));
  ASSERT_TRUE(taken.ok() && taken->is_object());
  ASSERT_GE(seen["holders"].size(), 3u);
  EXPECT_EQ(seen["holders"][2], std::to_string((*taken)["owners"].size()) + "명");
  EXPECT_EQ(seen["payFilled"], Json::array({kRewardAsset, std::to_string(snapshot)}));

  // Asked twice: refused once (nothing sent, or the second payout would be
  // refused as already made), then agreed.
  ASSERT_EQ(seen["questions"].size(), 2u) << json_write(seen["questions"]);
  for (const Json& q : seen["questions"]) {
    const std::string text = q.get<std::string>();
    EXPECT_NE(text.find("보낼 것: 10 RVN"), std::string::npos) << text;
    EXPECT_NE(text.find("되돌릴 수 없습니다"), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(snapshot) + "번 블록"), std::string::npos) << text;
  }
  EXPECT_EQ(seen["paid"], "SHOPCOIN 보유자에게 10 RVN을(를) 나눠 보냈습니다.");
  const auto status = node_rpc("getdistributestatus", Json::array({kRewardAsset, snapshot, "RVN", 10, ""}));
  ASSERT_TRUE(status.ok() && status->is_object()) << (status.ok() ? json_write(*status) : status.message());
  // The node's record in the owner's words, never its English keys or its
  // status number.
  EXPECT_EQ(seen["statusLabels"], Json::array({"자산", "기록한 블록", "나눠 준 것", "총량", "상태"}));
  const int code = (*status)["Status"].get<int>();
  ASSERT_TRUE(code == 1 || code == 2) << json_write(*status);
  EXPECT_EQ(seen["status"], Json::array({kRewardAsset, std::to_string(snapshot), "RVN", "10",
                                         code == 1 ? "나눠 보내는 중입니다" : "다 나눠 보냈습니다"}));

  ASSERT_EQ(seen["tokens"].size(), 1u);
  EXPECT_EQ(seen["tokens"][0].get<std::string>().rfind("SHOPCOIN!", 0), 0u) << seen["tokens"][0];
  ASSERT_GE(seen["whose"].size(), 2u);
  EXPECT_EQ(seen["whose"][0], own);
  EXPECT_EQ(seen["whose"][1], "이 지갑의 주소");
}

// The node pays on a snapshot only once the chain is its minimum past it
// (here set to 5 in its settings): the screen says when, offers
// 「나눠 보내기」 only then, and the node's refusal before it is in Korean.
// The screen left open follows the chain: the blocks mined while it shows
// bring the button without the screen being opened again.
using BrowserRewardsWait = BrowserRewards;

TEST_F(BrowserRewardsWait, ThePayoutIsOfferedOnceTheNodeWouldTakeIt) {
  std::ofstream(node() / "dorod.conf", std::ios::app) << "minrewardheight=5\n";
  const int64_t snapshot = booked_snapshot(2);
  ASSERT_FALSE(HasFailure());
  const int64_t now = tip();
  const InvokeAnswer refused = ask("reward_distribute", Json{{"asset", kRewardAsset},
                                                             {"height", snapshot},
                                                             {"payWith", "RVN"},
                                                             {"amount", 1},
                                                             {"skip", Json::array()},
                                                             {"dry", false}});
  ASSERT_TRUE(refused.is_error());
  EXPECT_EQ(refused.error, "아직 나눠 보낼 수 없습니다. 노드는 기록한 블록(" + std::to_string(snapshot) +
                               ") 뒤로 5블록이 쌓인 " + std::to_string(snapshot + 5) + "번 블록부터 보냅니다. 지금 " +
                               std::to_string(now) + "번 블록이라 " + std::to_string(snapshot + 5 - now) + "블록(약 " +
                               std::to_string(snapshot + 5 - now) + "분) 더 기다려 주세요.");

  const fs::path handoff = dir_ / "rewards-shown";
  auto flow = std::async(std::launch::async, [&] { return run_flow("rewards_wait.mjs", {handoff.string()}); });
  ASSERT_TRUE(eventually([&] { return fs::exists(handoff); }, 120s));
  ASSERT_TRUE(node_rpc("sim_generate", Json::array({snapshot + 5 - now})).ok());
  const Json seen = flow.get();
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["payable"], "노드는 " + std::to_string(snapshot + 5) +
                                 "번 블록부터 나눠 보냅니다: " + std::to_string(snapshot + 5 - now) + "블록 뒤 (약 " +
                                 std::to_string(snapshot + 5 - now) + "분).");
  EXPECT_EQ(seen["offered"], false);
  EXPECT_EQ(seen["later"], std::to_string(snapshot + 5) + "번 블록부터 나눠 보낼 수 있어, 지금 보낼 수 있습니다.");
  EXPECT_EQ(seen["laterOffered"], true);
}

// A payout whose answer was lost (the node paid, its answer never came):
// the next payout is refused naming it, the screen offers to settle it, and
// the settle finds the node's record of it. Paid once.
using BrowserRewardsStuck = BrowserRewards;

TEST_F(BrowserRewardsStuck, ALostPayoutIsSettledFromTheScreen) {
  const int64_t snapshot = booked_snapshot(61);
  ASSERT_FALSE(HasFailure());
  const Json drop{{"kind", "drop_after"}, {"method", "distributereward"}, {"seconds", 0}, {"count", 1}};
  ASSERT_TRUE(node_rpc("sim_fault", Json::array({drop})).ok());

  const Json seen = run_flow("rewards_stuck.mjs", {kRewardAsset, std::to_string(snapshot)});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_FALSE(seen["lost"].get<std::string>().empty());
  EXPECT_EQ(seen["lostOffers"], false);
  const std::string refused = seen["refused"].get<std::string>();
  EXPECT_TRUE(refused.starts_with(payout::kUnconfirmedPayoutText)) << refused;
  EXPECT_NE(refused.find("배당"), std::string::npos) << refused;
  EXPECT_EQ(seen["refusedOffers"], true);
  // Paid by the node's transaction found, never by its record alone.
  EXPECT_TRUE(seen["settled"].get<std::string>().starts_with(asset_rights::kDistributionPaidText)) << seen["settled"];
  EXPECT_EQ(seen["settledOffers"], false);

  // Nothing left pending, and the node holds the distribution.
  auto pending = payout::payout_pending(payout::payout_folder(), payout::kRewardKind);
  ASSERT_TRUE(pending);
  EXPECT_FALSE(*pending);
  const auto status = node_rpc("getdistributestatus", Json::array({kRewardAsset, snapshot, "RVN", 10, ""}));
  ASSERT_TRUE(status.ok() && status->is_object()) << (status.ok() ? json_write(*status) : status.message());
}

}  // namespace
}  // namespace qs::test
