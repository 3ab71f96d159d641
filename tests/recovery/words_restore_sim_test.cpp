// A words restore end to end against the simulated node: the node builds
// the wallet from words handed over through the inherited pipe, the run
// proves it, restarts the node and follows the rescan or the reindex; the
// failures the owner can meet; and after each, the words left no trace.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "node/node_start.h"
#include "recovery/seed_addresses.h"
#include "recovery/wallet_aside.h"
#include "recovery/words_node_start.h"
#include "recovery/words_restore_run.h"
#include "support/answer_json.h"
#include "words_sim_fixture.h"

namespace qs::recovery {
namespace {

using words_test::kFirstAddress;
using words_test::kWords;

// Tests here drive a restore in two ways. run() calls it directly and returns with its Status, so
// the record and log can be read at once. command("words_restore_start") answers before the
// restore is over, so those tests wait in status_when_idle() before they look at the result.
class WordsRestoreSim : public words_test::WordsSim {
 protected:
  // Fills in the words and the passphrase and leaves the other members at their defaults. A test
  // that needs a confirm sentence sets it on the returned request.
  WordsRestoreRequest request(std::string words = kWords, std::string passphrase = "") {
    WordsRestoreRequest r;
    r.words = SecretText(words.begin(), words.end());
    r.passphrase = SecretText(passphrase.begin(), passphrase.end());
    return r;
  }
  Status run(WordsRestoreRequest r) { return run_words_restore(r, default_node_target()); }
  Json validate(const std::string& address) { return rpc("validateaddress", Json::array({address})); }
  // Looks at the node's own folder without descending into subfolders. Directory order is
  // unspecified, so callers should compare the count or search the names, not rely on positions.
  std::vector<std::string> files_starting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(node()))
      if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path().filename().string());
    return out;
  }
  // Counts the starts whose configuration came through file descriptor 3, the inherited pipe.
  // Ordinary starts of the node do not add to it, so the number tells how many attempts were made
  // to build the wallet from the words.
  int words_starts() { return words_test::count_in(debug_log(), "Command-line arg: -conf=/dev/fd/3"); }
};

// Each group is a test suite of its own, so that CTest runs each as one test
// that finishes well within its time limit on a busy machine.
using WordsRestoreRefused = WordsRestoreSim;
using WordsRestoreLater = WordsRestoreSim;
using WordsRestoreCutOff = WordsRestoreSim;

TEST_F(WordsRestoreSim, AFreshComputerGetsTheWalletOfTheWords) {
  Json pre = command("words_restore_preflight").value;
  // Compares the whole answer as text, so the order of the members and the difference between null
  // and false are checked along with the values.
  EXPECT_EQ(json_write(pre),
            R"({"running":false,"brand_new":true,"wallet_file":false,"wallet":null,"has_value":false,)"
            R"("need_confirm":false,"chain":null,"branch":"new","blocked":null,"phrase":"지금 지갑을 옆에 둡니다",)"
            R"("state":null,"busy":false,"rescanning":false,"shop":false,"channel":"pipe"})");

  // The command lines of the node that reads the words, as seen while the
  // run goes on.
  std::atomic<bool> watching{true};
  // Filled by the watcher thread alone and read here only after join(), which is why it needs no
  // lock. The flag that ends the loop is shared while both threads run, so that one is atomic.
  std::vector<std::string> seen;
  std::thread watcher([&] {
    while (watching) {
      for (auto& line : words_node_command_lines())
        if (std::find(seen.begin(), seen.end(), line) == seen.end()) seen.push_back(line);
      // The poll is this short because the node started with the words may show its command line
      // only briefly; a longer pause could miss it.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // Capitals, leading spaces and a trailing newline stand for careless typing. The run has to
  // reduce this to the same phrase as kWords, which the comparison with kFirstAddress below
  // proves. The null passphrase has to count as none.
  const std::string typed = std::string("  SHOOT island position soft burden budget tooth cruel issue economy "
                                        "destroy Above\n");
  auto started = command("words_restore_start", Json{{"words", typed}, {"passphrase", nullptr}});
  ASSERT_FALSE(started.is_error()) << started.error;
  EXPECT_EQ(json_write(started.value), R"({"started":true})");

  Json st = status_when_idle();
  // The watcher runs until the restore is idle so that it covers the whole run, and it is joined
  // before its list is read.
  watching = false;
  watcher.join();
  // Without this check an empty list would let the loop below pass without having looked at a
  // single command line.
  ASSERT_FALSE(seen.empty());
  for (const auto& line : seen) {
    // Both spellings are searched because the phrase could show up as it was typed or in its
    // lower-case form.
    EXPECT_EQ(line.find("shoot"), std::string::npos) << line;
    EXPECT_EQ(line.find("SHOOT"), std::string::npos) << line;
  }
  ASSERT_TRUE(st["error"].is_null()) << st["error"];
  const Json& state = st["state"];
  EXPECT_EQ(state["stage"], "done");
  EXPECT_EQ(state["first"], kFirstAddress);
  EXPECT_TRUE(state["aside"].is_null());
  EXPECT_EQ(state["empties"], Json::array());
  EXPECT_EQ(state["branch"], "new");
  EXPECT_EQ(state["rescan"], "now");
  EXPECT_TRUE(state["why"].is_null());
  ASSERT_TRUE(state["result"].is_object());
  EXPECT_EQ(state["result"]["txcount"], 0);
  EXPECT_EQ(state["result"]["assets"], 0);

  // The node runs with the words' wallet.
  Json mine = validate(kFirstAddress);
  EXPECT_EQ(mine["ismine"], true);
  EXPECT_EQ(mine["hdkeypath"], "m/44'/175'/0'/0/0");
  // One start with the words means the first wallet was accepted and no second attempt was needed.
  EXPECT_EQ(words_starts(), 1);
  EXPECT_FALSE(node::words_restore_active() && st["busy"] == true);
  expect_no_trace({kWords, "SHOOT island"});

  auto closed = command("words_restore_close");
  EXPECT_EQ(json_write(closed.value), R"({"closed":true})");
  EXPECT_EQ(record()->stage, "closed");
  EXPECT_FALSE(node::words_restore_active());
}

// A run on a test network (a suite of its own, so that each stays short).
class WordsRestoreNetworkSim : public WordsRestoreSim {};

// On regtest the run proves the wallet by the regtest addresses of the
// words and ends done, with the wallet in the network's folder.
TEST_F(WordsRestoreNetworkSim, ARegtestNodeGetsTheWalletOfTheWords) {
  // The network has to be in the configuration before the command runs, since the addresses that
  // prove the wallet and the folder it is written to both depend on it.
  write_conf({"regtest=1"});
  auto started = command("words_restore_start", Json{{"words", kWords}});
  ASSERT_FALSE(started.is_error()) << started.error;
  Json st = status_when_idle();
  ASSERT_TRUE(st["error"].is_null()) << st["error"];
  EXPECT_EQ(st["state"]["stage"], "done");
  EXPECT_EQ(st["state"]["first"], words_test::kFirstRegtestAddress);
  Json mine = validate(words_test::kFirstRegtestAddress);
  EXPECT_EQ(mine["ismine"], true);
  // The second step of the path is the coin type: 1' here, against 175' in the main network test
  // above. The same words therefore give different addresses on the two networks.
  EXPECT_EQ(mine["hdkeypath"], "m/44'/1'/0'/0/0");
  EXPECT_TRUE(fs::exists(node() / "regtest" / "wallet.dat"));
  EXPECT_FALSE(fs::exists(node() / "wallet.dat"));
}

TEST_F(WordsRestoreSim, AWalletWithValueGoesAsideOnlyWithTheSentenceAndUndoBringsItBack) {
  ASSERT_TRUE(start_outside_node());
  const std::string old_address = rpc("getnewaddress").get<std::string>();
  // A single confirmed payment of 2 gives the wallet value, which is what makes the preflight
  // below report need_confirm and a txcount of 1.
  sim_call("sim_receive", R"([{"address":")" + old_address + R"(","amount":2,"confirmations":1}])");

  Json pre = command("words_restore_preflight").value;
  EXPECT_EQ(pre["running"], true);
  EXPECT_EQ(pre["has_value"], true);
  EXPECT_EQ(pre["need_confirm"], true);
  EXPECT_EQ(pre["wallet"]["txcount"], 1);
  EXPECT_EQ(pre["blocked"], nullptr);
  EXPECT_EQ(pre["branch"], "new");

  // Three near misses: nothing at all, a different ending, and the right sentence without its
  // spaces. Each has to be refused before anything is touched, so no record exists and the node
  // still answers, and the next round starts from the same state.
  for (const char* confirm : {"", "지금 지갑을 옆에 두기", "지금지갑을옆에둡니다"}) {
    WordsRestoreRequest r = request(kWords, "extra words");
    r.confirm = confirm;
    auto refused = run(std::move(r));
    ASSERT_FALSE(refused.ok()) << confirm;
    EXPECT_EQ(refused.message(), kConfirmNeededText);
    EXPECT_FALSE(fs::exists(record_path()));
    EXPECT_TRUE(node_answers());
  }

  // Spaces, a tab and an ideographic space around the sentence are accepted. Spacing inside it
  // still counts, as the third refusal above shows.
  auto started = command("words_restore_start", Json{{"words", kWords},
                                                      {"passphrase", "extra words"},
                                                      {"confirm", " \t지금 지갑을 옆에 둡니다\u3000 "}});
  ASSERT_FALSE(started.is_error()) << started.error;
  Json st = status_when_idle();
  ASSERT_TRUE(st["error"].is_null()) << st["error"];
  EXPECT_EQ(st["state"]["stage"], "done");

  // A passphrase leads to a different wallet from the same words, so kFirstAddress does not apply
  // here and the expected address is derived with the passphrase.
  const auto with_pass = derive_receive_and_change_addresses(kWords, "extra words", 1, 1, 60);
  ASSERT_TRUE(with_pass);
  EXPECT_EQ(st["state"]["first"], with_pass->receive[0]);
  EXPECT_EQ(validate(with_pass->receive[0])["ismine"], true);
  EXPECT_EQ(validate(old_address)["ismine"], false);
  // Kept in a local because the undo clears the name from the record, and the checks after it
  // still need to know which file should be gone.
  const std::string aside = st["state"]["aside"].get<std::string>();
  EXPECT_TRUE(aside.starts_with("wallet.dat.before-words-")) << aside;
  EXPECT_TRUE(fs::exists(node() / aside));
  expect_no_trace({kWords, "extra words"});

  auto undone = command("words_restore_undo");
  ASSERT_FALSE(undone.is_error()) << undone.error;
  EXPECT_EQ(json_write(undone.value), R"({"stage":"undone"})");
  EXPECT_EQ(validate(old_address)["ismine"], true);
  EXPECT_FALSE(fs::exists(node() / aside));
  // The undo moves files and deletes neither wallet: the old one returns to its place and the one
  // made from the words stays under a name of its own.
  EXPECT_EQ(files_starting("wallet.dat.from-words-").size(), 1u);
  auto rec = record();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->stage, "undone");
  EXPECT_FALSE(rec->aside);
  EXPECT_FALSE(words_restore_running());

  // With the aside name cleared by the first undo, a second one has nothing to bring back and says
  // so.
  auto again = command("words_restore_undo");
  EXPECT_EQ(again.error, kUndoNoAsideText);
  expect_no_trace({kWords, "extra words"});
}

TEST_F(WordsRestoreSim, TheNodeAlreadyHoldingTheWordsWalletIsLeftAlone) {
  // Starting the node with the same phrase gives it the very wallet the run would build. The run
  // has to notice this before it writes a record or stops the node.
  ASSERT_TRUE(start_outside_node({std::string("-mnemonic=") + kWords}));
  auto r = run(request());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), kAlreadyThisWalletText);
  EXPECT_FALSE(fs::exists(record_path()));
  EXPECT_TRUE(node_answers());
}

TEST_F(WordsRestoreRefused, ANodeThatNeverReadsTheWordsIsEndedAndTheWalletPlaceKeptFree) {
  struct Case {
    const char* script;
    bool full_wait;  // the 90 s went by
  };
  // The cases share one home folder, so the second begins with the "set_aside" record that the
  // first left behind.
  for (const Case& c : {Case{"-simconfnever", true}, Case{"-simconfexit", false}}) {
    ::setenv("RAVEND_SIM_ARGS", c.script, 1);
    const long long before = virtual_ms();
    auto r = run(request());
    const long long waited = virtual_ms() - before;
    ASSERT_FALSE(r.ok()) << c.script;
    EXPECT_EQ(r.message(), kPipeUnreadText) << c.script;
    // Time is measured on the virtual clock. A node that stays up without reading must use up more
    // than 90000 ms, while one that exits must be noticed without sitting out that wait.
    EXPECT_EQ(waited > 90000, c.full_wait) << c.script << " waited " << waited;
    auto rec = record();
    ASSERT_TRUE(rec) << c.script;
    EXPECT_EQ(rec->stage, "set_aside");
    EXPECT_EQ(rec->why, std::string(kPipeUnreadText));
    EXPECT_TRUE(words_node_command_lines().empty()) << c.script;
    EXPECT_FALSE(fs::exists(node() / "wallet.dat"));
  }
  expect_no_trace({kWords});
}

TEST_F(WordsRestoreRefused, TwoWrongWalletsInARowStopTheRunAfterTheSecond) {
  ::setenv("RAVEND_SIM_ARGS", "-simotherwalletfirst", 1);
  auto r = run(request());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), kWordsNotTakenText);
  // The limit is two attempts: the first wrong wallet is moved to an "empty-words" name to make
  // room for the second, and the second ends the run. That is why empties holds one name and not
  // two.
  EXPECT_EQ(words_starts(), 2);
  auto rec = record();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->stage, "set_aside");
  EXPECT_EQ(rec->why, std::string(kWordsNotTakenText));
  ASSERT_EQ(rec->empties.size(), 1u);
  EXPECT_TRUE(rec->empties[0].starts_with("wallet.dat.empty-words-"));
  EXPECT_TRUE(fs::exists(node() / rec->empties[0]));
  EXPECT_TRUE(fs::exists(node() / "wallet.dat"));  // the second wrong wallet, untouched
  EXPECT_FALSE(node_answers());
  expect_no_trace({kWords});
}

TEST_F(WordsRestoreLater, APrunedNodeIsReindexedAndTheStatusFinishesTheRestore) {
  write_conf({"prune=550"});
  ASSERT_TRUE(start_outside_node());
  sim_call("sim_generate", "[3]");
  EXPECT_EQ(command("words_restore_preflight").value["branch"], "prune");

  // Without pruneReindex the run refuses and leaves no record, so the command below begins as a
  // fresh restore and not as a resumed one.
  auto refused = run(request());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), kPruneNeedsReindexText);
  EXPECT_FALSE(fs::exists(record_path()));

  auto started = command("words_restore_start", Json{{"words", kWords}, {"pruneReindex", true}});
  ASSERT_FALSE(started.is_error()) << started.error;
  // The run ends at "reindexing"; the first poll that finds the node caught
  // up finishes the restore and still shows the progress it saw.
  Json finished;
  ASSERT_TRUE(test::eventually([&] {
    // Polling is what completes the restore here, not just a way of watching it. The answer is
    // kept because the checks below need the one that reported "done" together with its progress.
    finished = command("words_restore_status").value;
    return finished["state"].is_object() && finished["state"]["stage"] == "done";
  }));
  ASSERT_TRUE(finished["error"].is_null()) << finished;
  ASSERT_TRUE(finished.contains("progress")) << finished;
  EXPECT_EQ(finished["progress"]["pct"], 100.0) << finished;
  EXPECT_NE(debug_log().find("Reindexing block file"), std::string::npos);
  EXPECT_FALSE(fs::exists(home() / "words-reindex"));
  EXPECT_TRUE(finished["state"]["result"].is_object());
  EXPECT_EQ(record()->stage, "done");
  EXPECT_EQ(validate(kFirstAddress)["ismine"], true);
  expect_no_trace({kWords});
}

TEST_F(WordsRestoreLater, SearchingLaterLeavesTheRestoreWaitingForTheRescanCommand) {
  auto started = command("words_restore_start", Json{{"words", kWords}, {"rescan", "after_close"}});
  ASSERT_FALSE(started.is_error());
  Json st = status_when_idle();
  ASSERT_TRUE(st["error"].is_null()) << st["error"];
  // Waiting here is a proper end of the run, with no error. The rescan command below goes on from
  // this stage and needs no words, since the wallet is already in place.
  EXPECT_EQ(st["state"]["stage"], "rescan_wait");
  EXPECT_EQ(st["state"]["rescan"], "after_close");
  EXPECT_EQ(debug_log().find("Still rescanning"), std::string::npos);

  auto rescan = command("words_restore_rescan");
  ASSERT_FALSE(rescan.is_error()) << rescan.error;
  st = status_when_idle();
  EXPECT_EQ(st["state"]["stage"], "done");
  EXPECT_EQ(json_write(command("words_restore_close").value), R"({"closed":true})");
}

TEST_F(WordsRestoreCutOff, ARunCutOffAfterTheSetAsideResumesWithoutAskingAgain) {
  // The program died after moving the old wallet aside: the record says so
  // and nothing else happened.
  std::ofstream(node() / "wallet.dat.before-words-20240101-000000") << "the old wallet";
  WordsRestoreState cut;
  cut.stage = "set_aside";
  cut.aside = "wallet.dat.before-words-20240101-000000";
  cut.branch = "new";
  cut.rescan = "now";
  // A start time far from the present shows that a resumed run keeps the one in its record; a
  // fresh stamp would fail the comparison with 1000 below.
  cut.started = 1000;
  ASSERT_TRUE(save_words_restore_state(home(), cut).ok());

  // Meanwhile nothing starts the node.
  Json skipped = test::answer_json(node::start_services(false))["skipped"];
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_NE(skipped[0]["why"].get<std::string>().find("지갑을 되살리는 중이라 노드를 켜지 않았습니다"), std::string::npos);
  EXPECT_FALSE(node_answers());

  WordsRestoreRequest r = request();
  r.confirm = "";  // no sentence asked on a resume
  ASSERT_TRUE(run(std::move(r)).ok());
  auto rec = record();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->stage, "done");
  EXPECT_EQ(rec->started, 1000u);
  EXPECT_EQ(rec->aside, cut.aside);
  // The set-aside file holds plain text, not a real wallet, so equal content shows that the
  // resumed run left it as it was.
  EXPECT_EQ(words_test::file_text(node() / *cut.aside), "the old wallet");
  EXPECT_EQ(validate(kFirstAddress)["ismine"], true);
  expect_no_trace({kWords});
}

TEST_F(WordsRestoreCutOff, ARunCutOffBeforeTheSetAsideEndsWithItsUndo) {
  // The program died while the run stopped the node: the record says
  // "stopping" and the computer still has its own wallet.
  std::ofstream(node() / "wallet.dat") << "the wallet in place";
  WordsRestoreState cut;
  cut.stage = "stopping";
  cut.branch = "full";
  cut.rescan = "now";
  cut.started = static_cast<std::uint64_t>(now_unix());
  ASSERT_TRUE(save_words_restore_state(home(), cut).ok());
  auto undone = command("words_restore_undo");
  ASSERT_FALSE(undone.is_error()) << undone.error;
  // With the wallet still in place there is nothing to move back. The undo drops the record and
  // answers "not_begun" with a note, and so the second undo finds no record at all.
  EXPECT_EQ(json_write(undone.value), R"({"stage":"not_begun","note":")" + std::string(kUndoNotBegunText) + R"("})");
  EXPECT_FALSE(record());
  EXPECT_EQ(words_test::file_text(node() / "wallet.dat"), "the wallet in place");
  EXPECT_EQ(command("words_restore_status").value["state"], nullptr);
  auto again = command("words_restore_undo");
  ASSERT_TRUE(again.is_error());
  EXPECT_EQ(again.error, kUndoNoRecordText);
}

TEST_F(WordsRestoreCutOff, ARunCutOffRightAfterTheMoveGivesTheMovedWalletBack) {
  // The move landed, its record did not: the wallet's place is empty, the
  // old wallet lies under the name of a moment since the run started.
  ASSERT_TRUE(start_outside_node());
  const std::string old_address = rpc("getnewaddress").get<std::string>();
  rpc("stop");
  // The node has to be gone before the rename, since it may still be writing wallet.dat while it
  // shuts down.
  ASSERT_TRUE(test::eventually([&] { return !outside_->running(); }));
  const std::int64_t started = now_unix();
  // A decoy from an hour before the run. Taking it by mistake would be noticed, because its text
  // is no wallet and could not own old_address.
  std::ofstream(node() / dated_wallet_name("wallet.dat.before-words-", started - 3600, 1)) << "an older one";
  const std::string aside = dated_wallet_name("wallet.dat.before-words-", started, 1);
  fs::rename(node() / "wallet.dat", node() / aside);
  // The aside name is left out of this record on purpose, so the undo has to find the file by the
  // date in its name. A date equal to the start still counts as belonging to this run.
  WordsRestoreState cut;
  cut.stage = "stopping";
  cut.branch = "new";
  cut.rescan = "now";
  cut.started = static_cast<std::uint64_t>(started);
  ASSERT_TRUE(save_words_restore_state(home(), cut).ok());
  auto undone = command("words_restore_undo");
  ASSERT_FALSE(undone.is_error()) << undone.error;
  EXPECT_EQ(json_write(undone.value), R"({"stage":"undone"})");
  EXPECT_FALSE(fs::exists(node() / aside));
  EXPECT_EQ(validate(old_address)["ismine"], true);
  auto rec = record();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->stage, "undone");
}

TEST_F(WordsRestoreCutOff, ARunCutOffWhileCreatingLooksAtWhatTookTheWalletsPlace) {
  // Something started the node meanwhile and it made an empty wallet: that
  // one goes aside as "empty-words" and the words' wallet is made.
  ASSERT_TRUE(start_outside_node());
  WordsRestoreState cut;
  cut.stage = "creating";
  cut.branch = "new";
  cut.rescan = "now";
  cut.started = 2000;
  ASSERT_TRUE(save_words_restore_state(home(), cut).ok());
  // The request carries no confirm sentence. The wallet found in place has no history, so the run
  // may move it without asking.
  const Status resumed = run(request());
  ASSERT_TRUE(resumed.ok()) << resumed.message();
  auto rec = record();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->stage, "done");
  ASSERT_EQ(rec->empties.size(), 1u);
  EXPECT_TRUE(fs::exists(node() / rec->empties[0]));
  EXPECT_EQ(validate(kFirstAddress)["ismine"], true);
}

TEST_F(WordsRestoreCutOff, AWalletWithHistoryInTheWalletsPlaceStopsAResumedRun) {
  ASSERT_TRUE(start_outside_node());
  const std::string other = rpc("getnewaddress").get<std::string>();
  // One payment is the whole difference from the test before: it gives the wallet in place a
  // history, so the run must not treat it as an empty one.
  sim_call("sim_receive", R"([{"address":")" + other + R"(","amount":1,"confirmations":1}])");
  WordsRestoreState cut;
  cut.stage = "creating";
  cut.branch = "new";
  cut.rescan = "now";
  cut.started = 3000;
  ASSERT_TRUE(save_words_restore_state(home(), cut).ok());
  auto r = run(request());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), kOtherWalletWithHistoryText);
  auto rec = record();
  ASSERT_TRUE(rec);
  // The stage goes back from "creating" to "set_aside" with the reason stored in why. The wallet
  // stays where it is and is not listed in empties, and the run leaves the node stopped.
  EXPECT_EQ(rec->stage, "set_aside");
  EXPECT_EQ(rec->why, std::string(kOtherWalletWithHistoryText));
  EXPECT_TRUE(rec->empties.empty());
  EXPECT_TRUE(fs::exists(node() / "wallet.dat"));
  EXPECT_FALSE(node_answers());
}

}  // namespace
}  // namespace qs::recovery
