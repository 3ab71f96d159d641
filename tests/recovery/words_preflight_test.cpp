// What the preflight tells the restore screen, and how its verdict stops a
// new run but not the resumption of one that already moved the wallet.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "recovery/words_preflight.h"
#include "recovery/words_restore_run.h"
#include "words_sim_fixture.h"

namespace qs::recovery {
namespace {

class WordsPreflightSim : public words_test::WordsSim {
 protected:
  Json preflight() { return command("words_restore_preflight").value; }
  WordsRestoreRequest words_request() {
    WordsRestoreRequest r;
    r.words = SecretText(words_test::kWords);
    return r;
  }
};

TEST_F(WordsPreflightSim, WhatRulesARestoreOut) {
  // The node's settings come first, even without a node program.
  write_conf({"DisableWallet = 1"});
  ::setenv("PATH", "/usr/bin:/bin", 1);
  EXPECT_EQ(preflight()["blocked"], kBlockedConfText);
  write_conf({"disablewallet=0", "wallet="});
  EXPECT_EQ(preflight()["blocked"], kBlockedNoProgramText);
  // Only the node program is missing: the text names the card's installer button, no README.
  EXPECT_NE(kBlockedNoProgramText.find("「노드 프로그램 설치하기」"), std::string_view::npos);
  EXPECT_EQ(kBlockedNoProgramText.find("README"), std::string_view::npos);
  EXPECT_EQ(kBlockedNoProgramText.find("Quillstone Desktop"), std::string_view::npos);
  ::setenv("PATH", (bin().string() + ":/usr/bin:/bin").c_str(), 1);
  EXPECT_TRUE(preflight()["blocked"].is_null());
  write_conf({"wallet=other.dat"});
  EXPECT_EQ(preflight()["blocked"], kBlockedConfText);
  write_conf({});

  // A wallet file and no node: the owner starts the node first.
  std::ofstream(node() / "wallet.dat") << "{}";
  Json stopped = preflight();
  EXPECT_EQ(stopped["blocked"], kBlockedStartNodeText);
  EXPECT_EQ(stopped["branch"], "unknown");
  EXPECT_EQ(stopped["brand_new"], false);
  EXPECT_EQ(stopped["wallet_file"], true);
  WordsRestoreRequest r = words_request();
  auto refused = run_words_restore(r, default_node_target());
  EXPECT_EQ(refused.message(), kBlockedStartNodeText);
  EXPECT_FALSE(fs::exists(record_path()));
}

TEST_F(WordsPreflightSim, ARunningNodesWalletAndChain) {
  ASSERT_TRUE(start_outside_node());
  sim_call("sim_generate", "[2]");
  Json p = preflight();
  EXPECT_EQ(p["running"], true);
  EXPECT_EQ(p["brand_new"], false);
  EXPECT_EQ(p["wallet_file"], true);
  EXPECT_EQ(p["has_value"], false);
  EXPECT_EQ(p["branch"], "new");
  EXPECT_TRUE(p["blocked"].is_null());
  EXPECT_EQ(json_write(p["wallet"]),
            R"({"txcount":0,"balance":0.0,"unconfirmed":0.0,"assets":0,"encrypted":false,"bip44":true})");
  EXPECT_EQ(p["chain"]["blocks"], 2);
  EXPECT_EQ(p["chain"]["pruned"], false);
  EXPECT_EQ(p["chain"]["pruneheight"], 0);
  EXPECT_EQ(p["state"], nullptr);
  EXPECT_EQ(p["channel"], "pipe");

  // Only an ownership token: something of value all the same.
  sim_call("sim_fault", R"([{"method":"listmyassets","kind":"result","result":{"SHOP!":1}}])");
  p = preflight();
  EXPECT_EQ(p["has_value"], true);
  EXPECT_EQ(p["need_confirm"], true);
  EXPECT_EQ(p["wallet"]["assets"], 1);

  // A wallet that does not answer yet.
  sim_call("sim_fault", R"([{"method":"getwalletinfo","kind":"error","code":-28,"message":"Loading wallet..."}])");
  EXPECT_EQ(preflight()["blocked"], kBlockedNoWalletAnswerText);

  // During a words-restore rescan every call is refused: it reads as a
  // node that does not run.
  set_wallet_rescan_active(true);
  p = preflight();
  EXPECT_EQ(p["running"], false);
  EXPECT_EQ(p["rescanning"], true);
  set_wallet_rescan_active(false);
}

// The wallet's sums are whole satoshi: what is not yet spendable adds up
// exactly, never to a binary fraction.
TEST_F(WordsPreflightSim, TheWalletsSumsAreCountedInWholeSatoshi) {
  ASSERT_TRUE(start_outside_node());
  sim_call("sim_fault", R"([{"method":"getwalletinfo","kind":"result","result":)"
                        R"({"txcount":0,"balance":0.1,"unconfirmed_balance":0.1,"immature_balance":0.2}}])");
  const Json p = preflight();
  EXPECT_EQ(json_write(p["wallet"]),
            R"({"txcount":0,"balance":0.1,"unconfirmed":0.3,"assets":0,"encrypted":false,"bip44":true})");
  EXPECT_EQ(p["has_value"], true);
}

TEST_F(WordsPreflightSim, ABlockedPreflightDoesNotStopTheResumptionOfARunThatMovedTheWallet) {
  // The run was cut off while the node was building the wallet; the node is
  // down and left a wallet file: the preflight asks for the node, yet the
  // restore goes on from its record.
  std::ofstream(node() / "wallet.dat") << "{}";
  WordsRestoreState cut;
  cut.stage = "creating";
  cut.branch = "new";
  cut.rescan = "now";
  cut.started = 5;
  ASSERT_TRUE(save_words_restore_state(home(), cut).ok());
  EXPECT_EQ(preflight()["blocked"], kBlockedStartNodeText);
  WordsRestoreRequest r = words_request();
  ASSERT_TRUE(run_words_restore(r, default_node_target()).ok());
  auto rec = record();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->stage, "done");
  ASSERT_EQ(rec->empties.size(), 1u);
  EXPECT_EQ(words_test::file_text(node() / rec->empties[0]), "{}");
}

}  // namespace
}  // namespace qs::recovery
