// Holder rewards against the simulated node with its full asset index and
// an encrypted wallet: booking, listing and cancelling snapshots, the
// holders at a height, and the distribution dry and real, relocked.
#include <gtest/gtest.h>

#include <utime.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <map>
#include <set>

#include "asset_rights/asset_rights_commands.h"
#include "asset_rights/rewards.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"
#include "platform/headless_shell.h"
#include "support/killed_payout.h"
#include "support/node_sim_env.h"
#include "support/wallet_test_support.h"

namespace qs::asset_rights {
namespace {

using test::kPassphrase;
using test::take_calls;

// The wallet's payments: one more for each distribution paid.
std::set<std::string> payments(test::SimEnv& env) {
  std::set<std::string> out;
  for (const Json& e : env.result("listtransactions", R"(["*",1000,0,true])"))
    if (e.value("category", "") == "send") out.insert(e["txid"].get<std::string>());
  return out;
}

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
  static std::string outside(const std::string& seed) {
    return env_->result("sim_outside_address", json_write(Json::array({{{"seed", seed}}}))).get<std::string>();
  }
  // Node calls of the test's own with the wallet open; no block is made
  // meanwhile (the node would try its failed distributions again).
  static void unlocked(const std::function<void()>& calls) {
    env_->result("walletpassphrase", "[\"" + std::string(kPassphrase) + "\",60]");
    calls();
    env_->result("walletlock");
  }
  // `asset`, held by other wallets' addresses as `held` says (whole
  // units), and `pay` with its owner token in the wallet, all mined.
  static void held_outside(const std::string& asset, const std::vector<std::pair<std::string, int>>& held,
                           const std::string& pay, int pay_qty) {
    int total = 0;
    for (const auto& [address, qty] : held) total += qty;
    unlocked([&] {
      for (const auto& [name, qty] : {std::pair{asset, total}, std::pair{pay, pay_qty}})
        env_->result("issue", json_write(Json::array({name, qty, "", "", 0, true, false, ""})));
    });
    env_->node.generate(1);
    unlocked([&] {
      for (const auto& [address, qty] : held) env_->result("transfer", json_write(Json::array({asset, qty, address})));
    });
    env_->node.generate(1);
  }
  // The arguments of a real distribution of `amount` of `pay`.
  static Json distribution(const std::string& asset, std::int64_t h, const std::string& pay, int amount) {
    return Json{{"asset", asset},        {"height", h},  {"payWith", pay},           {"amount", amount},
                {"skip", Json::array()}, {"dry", false}, {"passphrase", kPassphrase}};
  }
  // A snapshot of `asset` booked at the next block, then far enough behind
  // the tip for the node to pay on it.
  std::int64_t snapshot_of(const std::string& asset) {
    const std::int64_t h = height() + 1;
    EXPECT_TRUE(json_parse(outcome("reward_request", Json{{"asset", asset}, {"height", h}}))->is_object());
    env_->node.generate(3);
    return h;
  }
  // The wallet's transactions that send `asset`, each with what it pays by
  // address (the node lists what is sent of an asset as a positive amount).
  static std::map<std::string, std::map<std::string, double>> asset_sends(const std::string& asset) {
    std::map<std::string, std::map<std::string, double>> out;
    const Json listed = env_->result("listsinceblock");
    for (const Json& e : listed["asset_transactions"])
      if (e["asset_name"] == asset && e["category"] == "send")
        out[e["txid"].get<std::string>()][e["destination"].get<std::string>()] += e["amount"].get<double>();
    return out;
  }
  static Json settle_lost_distribution() {
    auto pending = payout::payout_pending(payout::payout_folder(), payout::kRewardKind);
    if (!pending || !*pending) return Json("nothing pending");
    auto settled = payout::payout_send_ack_or_settle((*pending)->id, payout::kRewardKind);
    if (!settled) return Json(settled.message());
    return *settled ? record_json(**settled) : Json();
  }
  static inline std::string holder_a_, holder_b_;
  HeadlessShell shell_;
};

TEST_F(RewardSim, BookListSnapshotAndCancel) {
  EXPECT_EQ(outcome("reward_ready"), R"({"ready":true,"why":"","fix":""})");
  const std::int64_t h = height();
  EXPECT_EQ(outcome("reward_now"), R"({"height":)" + std::to_string(h) + R"(,"suggest":)" + std::to_string(h + 10) +
                                       R"(,"seconds_per_block":60,"min_blocks":60})");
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

// ravend 4.6.1 never reads distributereward's dry-run flag: a dry run sent
// to it is a real distribution.
TEST_F(RewardSim, TheNodesDryRunPaysForReal) {
  const std::int64_t h = height() + 1;
  ASSERT_TRUE(json_parse(outcome("reward_request", Json{{"asset", "SHARE"}, {"height", h}}))->is_object());
  env_->node.generate(3);
  const std::set<std::string> before = payments(*env_);
  env_->result("walletpassphrase", "[\"" + std::string(kPassphrase) + "\",60]");
  EXPECT_EQ(env_->result("distributereward", "[\"SHARE\"," + std::to_string(h) + ",\"RVN\",2,\"\",\"\",true]"),
            "Created reward distribution");
  env_->result("walletlock");
  EXPECT_EQ(payments(*env_).size(), before.size() + 1);
  EXPECT_EQ(
      json_parse(
          outcome("reward_status",
                  Json{{"asset", "SHARE"}, {"height", h}, {"payWith", "RVN"}, {"amount", 2}, {"skip", Json::array()}}))
          ->at("Asset Name"),
      "SHARE");
}

// So our dry run never asks the node to distribute: it shares the amount
// out over the node's snapshot itself, as the node would, on a locked
// wallet without its passphrase, and pays nothing. The real one then opens
// the locked wallet for 60 s, pays, and locks it again.
TEST_F(RewardSim, DistributeDryAndRealOnALockedWallet) {
  const std::int64_t h = height() + 1;
  ASSERT_TRUE(json_parse(outcome("reward_request", Json{{"asset", "SHARE"}, {"height", h}}))->is_object());
  env_->node.generate(3);
  Json args{{"asset", " share"}, {"height", h}, {"payWith", "rvn"}, {"amount", 10}, {"skip", {holder_b_}}, {"dry", false}};
  Json zero = args;
  zero["amount"] = 0;
  EXPECT_EQ(outcome("reward_distribute", zero), "error: 나눠 줄 양이 0보다 커야 합니다.");
  EXPECT_EQ(outcome("reward_distribute", args), "error: 지갑이 잠겨 있습니다. 암호가 필요합니다.");
  const std::set<std::string> before = payments(*env_);
  Json dry = args;
  dry["dry"] = true;
  take_calls(*env_);
  const Json tried = *json_parse(outcome("reward_distribute", dry));
  for (const std::string& call : take_calls(*env_)) {
    EXPECT_FALSE(call.starts_with("distributereward")) << call;
    EXPECT_FALSE(call.starts_with("walletpassphrase")) << call;
  }
  EXPECT_EQ(payments(*env_), before);
  EXPECT_TRUE(wallet_locked());
  EXPECT_EQ(tried["dry"], true);
  EXPECT_EQ(tried["amount"], 10.0);
  // B (left out) holds 10 of the 100, the wallet's other two holding
  // addresses 70 and 20: 10 RVN over 90 units, each part cut down to whole
  // satoshi.
  const Json& preview = tried["result"];
  EXPECT_EQ(preview["holders"], 2);
  ASSERT_EQ(preview["shares"].size(), 2u);
  std::map<std::string, std::string> rewards;
  for (const Json& share : preview["shares"]) {
    EXPECT_NE(share["address"], holder_b_);
    rewards[json_write(share["owned"])] = json_write(share["reward"]);
  }
  EXPECT_EQ(rewards, (std::map<std::string, std::string>{{"20.0", "2.22222222"}, {"70.0", "7.77777777"}}));
  EXPECT_EQ(json_write(preview["total"]), "9.99999999");
  ASSERT_TRUE(preview["fee"].is_number()) << json_write(preview);
  EXPECT_GT(preview["fee"].get<double>(), 0);

  // Paid in an asset of units 0: each part cut down to whole units, no
  // fee known before the node builds the transfer.
  Json in_share = dry;
  in_share["payWith"] = "share";
  const Json whole = *json_parse(outcome("reward_distribute", in_share));
  EXPECT_EQ(json_write(whole["result"]["total"]), "9.0");
  EXPECT_TRUE(whole["result"]["fee"].is_null());
  // An amount the node would refuse is refused in its words, dry or not.
  Json ninth = dry;
  ninth["amount"] = 1.000000001;
  EXPECT_EQ(outcome("reward_distribute", ninth), "error: distributereward: Invalid amount");
  ninth["dry"] = false;
  ninth["passphrase"] = kPassphrase;
  EXPECT_EQ(outcome("reward_distribute", ninth), "error: distributereward: Invalid amount");
  EXPECT_TRUE(wallet_locked());
  EXPECT_EQ(payments(*env_), before);
  // A height without a snapshot says so.
  Json unbooked = dry;
  unbooked["height"] = h + 1;
  EXPECT_EQ(outcome("reward_distribute", unbooked),
            "error: " + std::to_string(h + 1) +
                " 번 블록에는 SHARE 의 보유 기록(스냅샷)이 없습니다. 스냅샷은 미리 예약한 블록에서만 남습니다.");
  take_calls(*env_);
  args["passphrase"] = kPassphrase;
  Json paid = *json_parse(outcome("reward_distribute", args));
  ASSERT_TRUE(paid.contains("txids")) << paid;
  const Json txids = paid["txids"];
  paid.erase("txids");
  EXPECT_EQ(paid, (Json{{"asset", "SHARE"}, {"pay_with", "RVN"}, {"height", h}, {"amount", 10.0}, {"dry", false},
                        {"result", "Created reward distribution"}}));
  const auto calls = take_calls(*env_);
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[1], R"(walletpassphrase ["***",60])");
  EXPECT_EQ(
      std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("distributereward"); }),
      1);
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
  EXPECT_EQ(txids, Json::array({payout}));
  const Json status = *json_parse(outcome(
      "reward_status", Json{{"asset", "share"}, {"height", h}, {"payWith", "RVN"}, {"amount", 10}, {"skip", {holder_b_}}}));
  EXPECT_EQ(status["Asset Name"], "SHARE");
  // Paid once: the node refuses the same distribution again, and the wallet ends locked.
  EXPECT_NE(outcome("reward_distribute", args).find("already be created"), std::string::npos);
  EXPECT_TRUE(wallet_locked());
}

// The dry run shares out as ravend 4.6.1 pays (GenerateDistributionList):
// each part a long double, cut to a satoshi and then to the paid asset's
// units, so that 13/20 of 1 RVN is 0.64999999 as the node pays it; the burn
// addresses get nothing and count for nothing. The expected parts are the
// node's own formula's, worked out on x86-64.
TEST_F(RewardSim, PreviewSplitsAsTheNodeSplits) {
  const std::string burn = "RXBurnXXXXXXXXXXXXXXXXXXXXXXWUo9FV";
  struct Row {
    std::vector<std::pair<std::string, double>> owners;
    std::string pay_with;
    double amount;
    std::map<std::string, std::string> rewards;  // by address
  } rows[] = {
      {{{"Ra", 13}, {"Rb", 7}}, "RVN", 1, {{"Ra", "0.64999999"}, {"Rb", "0.35"}}},
      {{{"Ra", 13}, {"Rb", 7}}, "RVN", 2, {{"Ra", "1.29999999"}, {"Rb", "0.7"}}},
      {{{"Ra", 5}, {"Rb", 2}}, "SHARE", 21, {{"Ra", "14.0"}, {"Rb", "6.0"}}},
      {{{"Ra", 5}, {"Rb", 7}}, "RVN", 7, {{"Ra", "2.91666666"}, {"Rb", "4.08333333"}}},
      {{{"Ra", 7}, {"Rb", 12}}, "RVN", 9, {{"Ra", "3.31578947"}, {"Rb", "5.68421052"}}},
      {{{"Ra", 10}, {"Rb", 7}, {burn, 3}, {"RXissueAssetXXXXXXXXXXXXXXXXXhhZGt", 1}},
       "RVN",
       1.7,
       {{"Ra", "1.0"}, {"Rb", "0.7"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pay_with + " " + std::to_string(row.amount));
    Json owners = Json::array();
    for (const auto& [address, owned] : row.owners)
      owners.push_back(Json{{"address", address}, {"amount_owned", owned}});
    env_->result("sim_fault", Json::array({Json{{"method", "getsnapshot"},
                                                {"kind", "result"},
                                                {"result", {{"name", "SHARE"}, {"height", 9}, {"owners", owners}}}}})
                                  .dump());
    const Json tried = *json_parse(outcome("reward_distribute", Json{{"asset", "SHARE"},
                                                                     {"height", 9},
                                                                     {"payWith", row.pay_with},
                                                                     {"amount", row.amount},
                                                                     {"skip", Json::array()},
                                                                     {"dry", true}}));
    std::map<std::string, std::string> rewards;
    for (const Json& share : tried["result"]["shares"]) rewards[share["address"]] = json_write(share["reward"]);
    EXPECT_EQ(rewards, row.rewards) << tried;
    EXPECT_EQ(tried["result"]["holders"], row.rewards.size());
  }
}

// What the dry run shows is what the node pays, to the satoshi: the
// wallet's three holders of SHARE (60, 30 and 10) share 1 RVN.
TEST_F(RewardSim, ThePaymentIsThePreview) {
  const std::int64_t h = height() + 1;
  ASSERT_TRUE(json_parse(outcome("reward_request", Json{{"asset", "SHARE"}, {"height", h}}))->is_object());
  env_->node.generate(3);
  Json args{{"asset", "SHARE"}, {"height", h},           {"payWith", "RVN"},
            {"amount", 1},      {"skip", Json::array()}, {"dry", true}};
  const Json preview = json_parse(outcome("reward_distribute", args))->at("result");
  args["dry"] = false;
  args["passphrase"] = kPassphrase;
  const Json paid = *json_parse(outcome("reward_distribute", args));
  ASSERT_TRUE(paid.contains("txids")) << paid;
  ASSERT_EQ(paid["txids"].size(), 1u);
  const Json tx = env_->result("gettransaction", Json::array({paid["txids"][0]}).dump());
  const Json decoded = env_->result("decoderawtransaction", Json::array({tx["hex"]}).dump());
  std::map<std::string, std::string> outputs;
  for (const Json& o : decoded["vout"]) outputs[o["scriptPubKey"]["addresses"][0]] = json_write(o["value"]);
  ASSERT_EQ(preview["shares"].size(), 3u);
  for (const Json& share : preview["shares"]) EXPECT_EQ(outputs[share["address"]], json_write(share["reward"]));
}

// "Created reward distribution" only says the node recorded it: one it
// could not pay (too little of the paid asset, too little RVN) is refused
// in Korean, naming why and that nothing was paid, whether answered or
// settled after a lost answer; and the node refuses the same again.
TEST_F(RewardSim, ADistributionTheNodeCouldNotPayIsNotDone) {
  std::filesystem::remove_all(payout::payout_folder());
  const std::int64_t h = height() + 1;
  ASSERT_TRUE(json_parse(outcome("reward_request", Json{{"asset", "SHARE"}, {"height", h}}))->is_object());
  env_->node.generate(3);
  const std::string after =
      " — 아무에게도 보내지 않았습니다. 노드는 이 배당을 기록해 두고 새 블록마다 다시 보내 보며, 같은 배당은 다시 만들 "
      "수 "
      "없습니다.";
  struct Row {
    std::string pay_with;
    double amount;
    int status;
    std::string why;
  } rows[] = {
      {"SHARE", 5000, 5, "지갑에 있는 SHARE 이(가) 나눠 줄 양보다 적습니다"},
      {"RVN", 900000, 3, "지갑의 RVN 이 나눠 줄 양보다 적습니다"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pay_with);
    const std::set<std::string> before = payments(*env_);
    const Json args{{"asset", "SHARE"},      {"height", h},  {"payWith", row.pay_with},  {"amount", row.amount},
                    {"skip", Json::array()}, {"dry", false}, {"passphrase", kPassphrase}};
    EXPECT_EQ(outcome("reward_distribute", args), "error: " + row.why + after);
    EXPECT_EQ(payments(*env_), before);
    const Json status = *json_parse(outcome("reward_status", Json{{"asset", "SHARE"},
                                                                  {"height", h},
                                                                  {"payWith", row.pay_with},
                                                                  {"amount", row.amount},
                                                                  {"skip", Json::array()}}));
    EXPECT_EQ(status["Status"], row.status);
    EXPECT_NE(outcome("reward_distribute", args).find("already be created"), std::string::npos);

    // The same, its answer held: the settle tells the same, never "paid".
    Json held = args;
    held["amount"] = row.amount + 1;
    env_->node.fault("drop_after", "distributereward", 0, 1);
    ASSERT_TRUE(outcome("reward_distribute", held).starts_with("error: " + std::string(kSentUnknownPrefix)));
    env_->node.clear_faults();
    auto pending = payout::payout_pending(payout::payout_folder(), payout::kRewardKind);
    ASSERT_TRUE(pending && *pending);
    auto settled = payout::payout_send_ack_or_settle((*pending)->id, payout::kRewardKind);
    ASSERT_TRUE(settled && *settled) << (settled ? "none" : settled.message());
    EXPECT_EQ((*settled)->settled, "unpaid");
    EXPECT_EQ((*settled)->say, row.why + after);
    EXPECT_FALSE((*settled)->txids && !(*settled)->txids->empty());
    EXPECT_EQ(payments(*env_), before);
    EXPECT_TRUE(wallet_locked());
  }
}

// A distribution whose answer is lost, held (the node made it and paid) or
// dropped (the node never saw it): it is never made again, the next one
// waits, and the settle finds it by the node's own record of exactly its
// parameters; a distribution of another amount made meanwhile by another
// path is no answer for a dropped one.
TEST_F(RewardSim, LostDistributionsPayOnceAndSettle) {
  const std::string pending_text = "error: " + std::string(payout::kUnconfirmedPayoutText);
  int n = 0;
  for (const std::string fault : {"drop_after", "drop"}) {
    SCOPED_TRACE(fault);
    std::filesystem::remove_all(payout::payout_folder());
    const std::int64_t h = height() + 1;
    ASSERT_TRUE(json_parse(outcome("reward_request", Json{{"asset", "SHARE"}, {"height", h}}))->is_object());
    env_->node.generate(3);
    const double amount = 7 + n++;
    const Json args{{"asset", "SHARE"},      {"height", h},  {"payWith", "RVN"},         {"amount", amount},
                    {"skip", Json::array()}, {"dry", false}, {"passphrase", kPassphrase}};
    const std::set<std::string> before = payments(*env_);
    const bool made = fault == "drop_after";

    env_->node.fault(fault, "distributereward", 0, 1);
    const std::string lost = outcome("reward_distribute", args);
    env_->node.clear_faults();
    ASSERT_TRUE(lost.starts_with("error: " + std::string(kSentUnknownPrefix))) << lost;
    EXPECT_EQ(payments(*env_).size(), before.size() + (made ? 1 : 0));
    EXPECT_TRUE(wallet_locked());

    // Again, and another distribution: refused naming the lost one, and
    // nothing reaches the node.
    take_calls(*env_);
    const std::string again = outcome("reward_distribute", args);
    EXPECT_TRUE(again.starts_with(pending_text)) << again;
    EXPECT_NE(again.find("배당"), std::string::npos) << again;
    Json other = args;
    other["amount"] = amount + 100;
    EXPECT_TRUE(outcome("reward_distribute", other).starts_with(pending_text));
    for (const std::string& call : take_calls(*env_)) EXPECT_FALSE(call.starts_with("distributereward")) << call;

    auto pending = payout::payout_pending(payout::payout_folder(), payout::kRewardKind);
    ASSERT_TRUE(pending && *pending);
    const std::string id = (*pending)->id;
    if (made) {
      auto settled = payout::payout_send_ack_or_settle(id, payout::kRewardKind);
      ASSERT_TRUE(settled && *settled) << (settled ? "none" : settled.message());
      EXPECT_EQ((*settled)->settled, "paid");
      EXPECT_EQ((*settled)->kind, payout::kRewardKind);
      EXPECT_EQ((*settled)->amount, Amount::from_sats(static_cast<std::int64_t>(amount) * 100'000'000));
      EXPECT_FALSE((*settled)->txid);
      // Paid by the transaction found, never by the node's record alone.
      ASSERT_TRUE((*settled)->txids);
      ASSERT_EQ((*settled)->txids->size(), 1u);
      EXPECT_EQ(payments(*env_).count((*settled)->txids->front()), 1u);
      EXPECT_EQ((*settled)->say, std::string(kDistributionPaidText) + (*settled)->txids->front());
      // Free again; the node itself refuses the same distribution, and the
      // refusal leaves nothing pending.
      EXPECT_NE(outcome("reward_distribute", args).find("already be created"), std::string::npos);
      EXPECT_FALSE(*payout::payout_pending(payout::payout_folder(), payout::kRewardKind));
      EXPECT_EQ(payments(*env_).size(), before.size() + 1) << "made once";
    } else {
      // Another path distributes another amount of the same snapshot.
      env_->result("walletpassphrase", "[\"" + std::string(kPassphrase) + "\",60]");
      env_->result("distributereward", "[\"SHARE\"," + std::to_string(h) + ",\"RVN\",1,\"\"]");
      env_->result("walletlock");
      const std::size_t by_other = before.size() + 1;
      ASSERT_EQ(payments(*env_).size(), by_other);
      auto waits = payout::payout_send_ack_or_settle(id, payout::kRewardKind);
      ASSERT_FALSE(waits);
      EXPECT_TRUE(waits.message().starts_with(payout::kUnconfirmedPayoutText)) << waits.message();
      const std::string path = (payout::payout_folder() / "reward.pending").string();
      const std::time_t then = std::time(nullptr) - payout::kPayoutSettleSeconds - 1;
      const utimbuf times{then, then};
      ASSERT_EQ(::utime(path.c_str(), &times), 0);
      auto settled = payout::payout_send_ack_or_settle(id, payout::kRewardKind);
      ASSERT_TRUE(settled && *settled) << (settled ? "none" : settled.message());
      EXPECT_EQ((*settled)->settled, "aborted");
      // Free again: this time it is made, once.
      const Json paid = *json_parse(outcome("reward_distribute", args));
      EXPECT_EQ(paid["result"], "Created reward distribution");
      EXPECT_EQ(payments(*env_).size(), by_other + 1);
    }
    EXPECT_TRUE(wallet_locked());
  }
}

// The process was killed between its distribution and the answer: its
// marker and the node's distribution are all that is left; the next run
// refuses another, settles it from the node's record, and the node refuses
// the same distribution again.
TEST_F(RewardSim, KilledBetweenDistributionAndAnswer) {
  std::filesystem::remove_all(payout::payout_folder());
  const std::int64_t h = height() + 1;
  ASSERT_TRUE(json_parse(outcome("reward_request", Json{{"asset", "SHARE"}, {"height", h}}))->is_object());
  env_->node.generate(3);
  const std::string body = json_write(Json::array({"reward", "SHARE", h, "RVN", 4.0, "", false}));
  test::begin_payout_then_killed(std::string(payout::kRewardKind), "reward-killed", body);
  if (HasFatalFailure()) return;
  env_->result("walletpassphrase", "[\"" + std::string(kPassphrase) + "\",60]");
  env_->result("distributereward", "[\"SHARE\"," + std::to_string(h) + ",\"RVN\",4.0,\"\",\"\",false]");
  env_->result("walletlock");
  const std::set<std::string> made = payments(*env_);

  const Json args{{"asset", "SHARE"},      {"height", h},  {"payWith", "RVN"},         {"amount", 4},
                  {"skip", Json::array()}, {"dry", false}, {"passphrase", kPassphrase}};
  EXPECT_TRUE(outcome("reward_distribute", args).starts_with("error: " + std::string(payout::kUnconfirmedPayoutText)));
  auto settled = payout::payout_send_ack_or_settle("reward-killed", payout::kRewardKind);
  ASSERT_TRUE(settled && *settled) << (settled ? "none" : settled.message());
  EXPECT_EQ((*settled)->settled, "paid");
  EXPECT_EQ((*settled)->id, "reward-killed");
  EXPECT_NE(outcome("reward_distribute", args).find("already be created"), std::string::npos);
  EXPECT_EQ(payments(*env_), made);
}

// The same holders at two snapshots have the same shares. A second
// distribution the node could not pay (too little of the paid asset left)
// is never "paid" by the first one's transaction, which is recorded as the
// first's: neither answered nor settled after a lost answer.
TEST_F(RewardSim, TheSameSharesAgainAreNotPaidByTheFirstPayment) {
  std::filesystem::remove_all(payout::payout_folder());
  const std::string a = outside("same-shares-a"), b = outside("same-shares-b");
  held_outside("DIVP", {{a, 70}, {b, 30}}, "PAYV", 5100);
  const auto args = [](std::int64_t h) { return distribution("DIVP", h, "PAYV", 5000); };
  const Json paid = *json_parse(outcome("reward_distribute", args(snapshot_of("DIVP"))));
  ASSERT_TRUE(paid.contains("txids")) << paid;
  ASSERT_EQ(paid["txids"].size(), 1u);
  const std::string first = paid["txids"][0];
  const auto sends = asset_sends("PAYV");
  ASSERT_TRUE(sends.contains(first));
  EXPECT_EQ(sends.at(first), (std::map<std::string, double>{{a, 3500}, {b, 1500}}));

  const std::string unpaid =
      "지갑에 있는 PAYV 이(가) 나눠 줄 양보다 적습니다 — 아무에게도 보내지 않았습니다. 노드는 이 배당을 기록해 두고 "
      "새 블록마다 다시 보내 보며, 같은 배당은 다시 만들 수 없습니다.";
  // Answered: the node's status 5, no transaction of its own.
  const std::int64_t second = snapshot_of("DIVP");
  EXPECT_EQ(outcome("reward_distribute", args(second)), "error: " + unpaid);
  const Json status = *json_parse(outcome(
      "reward_status",
      Json{{"asset", "DIVP"}, {"height", second}, {"payWith", "PAYV"}, {"amount", 5000}, {"skip", Json::array()}}));
  EXPECT_EQ(status["Status"], 5);

  // Its answer lost: settled unpaid, never with the first's transaction.
  const std::int64_t third = snapshot_of("DIVP");
  env_->node.fault("drop_after", "distributereward", 0, 1);
  const std::string lost = outcome("reward_distribute", args(third));
  env_->node.clear_faults();
  ASSERT_TRUE(lost.starts_with("error: " + std::string(kSentUnknownPrefix))) << lost;
  const Json settled = settle_lost_distribution();
  EXPECT_EQ(settled.value("settled", ""), "unpaid") << settled;
  EXPECT_EQ(settled.value("say", ""), unpaid) << settled;
  EXPECT_FALSE(settled.contains("txids") && !settled["txids"].empty()) << settled;
  EXPECT_EQ(asset_sends("PAYV").size(), sends.size()) << "nothing paid since the first";
  EXPECT_TRUE(wallet_locked());
}

// Only what the wallet first saw after a distribution was asked can pay
// it: the same shares paid by another path ten minutes earlier are no
// answer. The node tries a distribution it could not pay again at each
// block while the wallet is open, and keeps the failed pass's status after
// it paid: such a payment is shown to the owner, neither "paid" nor "not
// sent", and so are two that fit. One the node passes over (every holder
// left out) is waiting.
TEST_F(RewardSim, OnlyWhatTheWalletSawAfterTheAskPays) {
  std::filesystem::remove_all(payout::payout_folder());
  const std::string c = outside("after-ask-c"), d = outside("after-ask-d");
  held_outside("DIVQ", {{c, 60}, {d, 40}}, "PAYW", 1000);
  const auto args = [](std::int64_t h, int amount) { return distribution("DIVQ", h, "PAYW", amount); };
  const std::int64_t first = snapshot_of("DIVQ");
  unlocked([&] { env_->result("distributereward", "[\"DIVQ\"," + std::to_string(first) + ",\"PAYW\",900,\"\"]"); });
  ASSERT_EQ(asset_sends("PAYW").size(), 1u);
  const std::string earlier = asset_sends("PAYW").begin()->first;
  env_->result(
      "sim_tx_set",
      json_write(Json::array(
          {{{"txid", earlier}, {"time", std::time(nullptr) - 600}, {"timereceived", std::time(nullptr) - 600}}})));
  const std::int64_t second = snapshot_of("DIVQ");
  EXPECT_EQ(outcome("reward_distribute", args(second, 900)),
            "error: 지갑에 있는 PAYW 이(가) 나눠 줄 양보다 적습니다 — 아무에게도 보내지 않았습니다. 노드는 이 배당을 "
            "기록해 두고 새 블록마다 다시 보내 보며, 같은 배당은 다시 만들 수 없습니다.");

  // Lost, then paid by the node at a later block: its status stays 5.
  const std::int64_t third = snapshot_of("DIVQ");
  env_->node.fault("drop_after", "distributereward", 0, 1);
  ASSERT_TRUE(outcome("reward_distribute", args(third, 800)).starts_with("error: " + std::string(kSentUnknownPrefix)));
  env_->node.clear_faults();
  unlocked([] {
    env_->result("reissue", R"(["PAYW",2000])");
    env_->node.generate(1);
  });
  std::string retried;
  for (const auto& [txid, paid] : asset_sends("PAYW"))
    if (paid == std::map<std::string, double>{{c, 480}, {d, 320}}) retried = txid;
  ASSERT_FALSE(retried.empty()) << "the node paid at the block";
  const Json status = *json_parse(outcome(
      "reward_status",
      Json{{"asset", "DIVQ"}, {"height", third}, {"payWith", "PAYW"}, {"amount", 800}, {"skip", Json::array()}}));
  EXPECT_EQ(status["Status"], 5);
  const Json settled = settle_lost_distribution();
  EXPECT_EQ(settled.value("settled", ""), "unsure") << settled;
  EXPECT_EQ(settled["txids"], Json::array({retried})) << settled;
  EXPECT_NE(settled.value("say", "").find(retried), std::string::npos) << settled;

  // The same shares paid by another path just before: two fit, and the
  // owner is shown both.
  const std::int64_t fourth = snapshot_of("DIVQ"), fifth = snapshot_of("DIVQ");
  unlocked([&] { env_->result("distributereward", "[\"DIVQ\"," + std::to_string(fourth) + ",\"PAYW\",150,\"\"]"); });
  const auto before = asset_sends("PAYW");
  const std::string two = outcome("reward_distribute", args(fifth, 150));
  std::vector<std::string> fitting;
  for (const auto& [txid, paid] : asset_sends("PAYW"))
    if (paid == std::map<std::string, double>{{c, 90}, {d, 60}}) fitting.push_back(txid);
  ASSERT_EQ(fitting.size(), 2u);
  EXPECT_EQ(asset_sends("PAYW").size(), before.size() + 1);
  EXPECT_TRUE(two.starts_with("error: 이 배당을 요청한 뒤 보유자들에게 각자의 몫을 보낸 거래가 여럿이라")) << two;
  for (const std::string& txid : fitting) EXPECT_NE(two.find(txid), std::string::npos) << two;

  // Every holder left out: the node records it, pays nobody and keeps 1.
  Json nobody = args(snapshot_of("DIVQ"), 10);
  nobody["skip"] = Json::array({c, d});
  EXPECT_EQ(outcome("reward_distribute", nobody),
            "error: 노드가 배당을 기록했지만 아직 보낸 거래가 없습니다. 노드는 이 배당을 기록해 두고 새 블록마다 다시 "
            "보내 보며, 같은 배당은 다시 만들 수 없습니다.");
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
