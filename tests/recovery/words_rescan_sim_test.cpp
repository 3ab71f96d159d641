// The rescan after a words restore against the simulated node: done,
// aborted, a connection lost and then decided by the node's log, a node
// that never answers again, and the refusal of every other node call
// meanwhile; the wallet facts; and a restore cut off in the middle of its
// rescan picked up again by the rescan command.
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "recovery/words_node_log.h"
#include "recovery/words_rescan.h"
#include "words_sim_fixture.h"

namespace qs::recovery {
namespace {

class WordsRescanSim : public words_test::WordsSim {
 protected:
  WordsRestoreState fresh_record() {
    WordsRestoreState s;
    s.stage = "rescan_wait";
    s.branch = "full";
    s.rescan = "now";
    s.started = 10;
    s.held_agent = false;
    return s;
  }
  void set_rescan_seconds(double s) { sim_call("sim_set", R"([{"rescan_seconds":)" + std::to_string(s) + "}]"); }
  bool log_says(std::string_view what) { return debug_log().find(what) != std::string::npos; }
};

TEST_F(WordsRescanSim, ARescanThatEndsWellStoresTheWalletFacts) {
  ASSERT_TRUE(start_outside_node());
  sim_call("sim_generate", "[4]");
  WordsRestoreState s = fresh_record();
  ASSERT_TRUE(rescan_wallet(default_node_target(), s).ok());
  EXPECT_EQ(s.stage, "done");
  EXPECT_EQ(s.tip, 4u);
  EXPECT_FALSE(wallet_rescan_active());
  ASSERT_TRUE(s.result);
  // Members in their order, copied from the node's answer.
  Json facts = *s.result;
  std::vector<std::string> keys;
  for (const auto& [k, v] : facts.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"balance", "unconfirmed", "immature", "txcount", "assets", "certs",
                                            "encrypted", "keypool", "keypool_change"}));
  EXPECT_EQ(facts["txcount"], 0);
  EXPECT_EQ(facts["encrypted"], false);
  EXPECT_EQ(facts["keypool"], rpc("getwalletinfo")["keypoolsize"]);
  EXPECT_EQ(record()->stage, "done");
}

TEST_F(WordsRescanSim, WhileTheNodeRescansOnlyStopAndAbortGetThrough) {
  ASSERT_TRUE(start_outside_node());
  sim_call("sim_generate", "[50]");
  set_rescan_seconds(3);
  WordsRestoreState s = fresh_record();
  auto running = std::async(std::launch::async, [&] { return rescan_wallet(default_node_target(), s); });
  ASSERT_TRUE(test::eventually([&] { return log_says("Still rescanning. At block "); }));
  EXPECT_TRUE(wallet_rescan_active());
  auto refused = node_rpc("getbalance", Json::array());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), kRescanRefusedText);

  // The status command follows the rescan from the node's log.
  Json st = command("words_restore_status").value;
  EXPECT_EQ(st["rescanning"], true);
  EXPECT_EQ(st["state"]["stage"], "rescanning");
  ASSERT_TRUE(st["progress"].is_object()) << st;
  EXPECT_EQ(st["progress"]["tip"], 50);
  EXPECT_LE(st["progress"]["height"].get<std::uint64_t>(), 50u);
  EXPECT_TRUE(st["progress"]["pct"].is_number_float());

  ASSERT_TRUE(running.get().ok());
  EXPECT_EQ(s.stage, "done");
  EXPECT_FALSE(wallet_rescan_active());
}

TEST_F(WordsRescanSim, AnAbortedRescanEndsStopped) {
  ASSERT_TRUE(start_outside_node());
  set_rescan_seconds(60);
  WordsRestoreState s = fresh_record();
  auto running = std::async(std::launch::async, [&] { return rescan_wallet(default_node_target(), s); });
  ASSERT_TRUE(test::eventually([&] { return log_says("Still rescanning"); }));
  auto stopped = command("words_restore_abort");
  ASSERT_FALSE(stopped.is_error()) << stopped.error;
  EXPECT_EQ(json_write(stopped.value), R"({"stopped":true})");
  ASSERT_TRUE(running.get().ok());
  EXPECT_EQ(s.stage, "rescan_stopped");
  EXPECT_FALSE(s.result);
  EXPECT_EQ(record()->stage, "rescan_stopped");

  // Nothing to abort: the node's own answer.
  EXPECT_EQ(json_write(command("words_restore_abort").value), R"({"stopped":false})");
}

TEST_F(WordsRescanSim, ALostConnectionIsDecidedByTheNodesLogOnceItAnswersAgain) {
  struct Case {
    bool abort;
    const char* stage;
  };
  ASSERT_TRUE(start_outside_node());
  for (const Case& c : {Case{false, "done"}, Case{true, "rescan_stopped"}}) {
    set_rescan_seconds(c.abort ? 60 : 1);
    sim_call("sim_fault", R"([{"method":"rescanblockchain","kind":"drop_during"}])");
    WordsRestoreState s = fresh_record();
    const std::uint64_t log_before = debug_log_size(default_node_target());
    auto running = std::async(std::launch::async, [&] { return rescan_wallet(default_node_target(), s); });
    if (c.abort) {
      ASSERT_TRUE(test::eventually([&] {
        return read_node_log_since(default_node_target(), log_before).find("Still rescanning") != std::string::npos;
      }));
      ASSERT_TRUE(node_rpc("abortrescan", Json::array()).ok());
    }
    ASSERT_TRUE(running.get().ok());
    EXPECT_EQ(s.stage, c.stage) << c.abort;
  }
}

TEST_F(WordsRescanSim, ANodeThatNeverAnswersAgainEndsStoppedAfterTheLastPoll) {
  pure_virtual_ = true;
  WordsRestoreState s = fresh_record();
  const long long before = virtual_ms();
  ASSERT_TRUE(rescan_wallet(default_node_target(), s).ok());
  EXPECT_EQ(s.stage, "rescan_stopped");
  EXPECT_EQ(s.tip, 0u);
  EXPECT_GE(virtual_ms() - before, static_cast<long long>(kRescanPolls) * 30000);
  EXPECT_FALSE(wallet_rescan_active());
}

TEST_F(WordsRescanSim, WalletFactsCountAssetsAndCertificatesApart) {
  ASSERT_TRUE(start_outside_node());
  // The node answers these names for its assets.
  sim_call("sim_fault",
           R"([{"method":"listmyassets","kind":"result","result":{"ABC":1,"ABC!":1,"ABC#1":1,"X#Y!":1}}])");
  Json facts = wallet_facts(default_node_target());
  EXPECT_EQ(facts["assets"], 1);
  EXPECT_EQ(facts["certs"], 2);

  stop_every_node();
  EXPECT_EQ(json_write(wallet_facts(default_node_target())),
            R"({"balance":null,"unconfirmed":null,"immature":null,"txcount":null,"assets":0,"certs":0,)"
            R"("encrypted":false,"keypool":null,"keypool_change":null})");
}

TEST_F(WordsRescanSim, ARestoreCutOffDuringItsRescanIsSearchedAgainByTheRescanCommand) {
  // The program died while the node rescanned: the record still says
  // "rescanning" and the node is down.
  ASSERT_TRUE(start_outside_node({std::string("-mnemonic=") + words_test::kWords}));
  stop_every_node();
  WordsRestoreState cut = fresh_record();
  cut.stage = "rescanning";
  cut.first = words_test::kFirstAddress;
  ASSERT_TRUE(save_words_restore_state(home(), cut).ok());

  auto started = command("words_restore_rescan");
  ASSERT_FALSE(started.is_error()) << started.error;
  EXPECT_EQ(json_write(started.value), R"({"started":true})");
  EXPECT_EQ(command("words_restore_rescan").error, "이미 되살리는 중입니다.");  // the task holds the flag
  Json st = status_when_idle();
  ASSERT_TRUE(st["error"].is_null()) << st["error"];
  EXPECT_EQ(st["state"]["stage"], "done");
  EXPECT_TRUE(node_answers());  // started again by the task
}

}  // namespace
}  // namespace qs::recovery
