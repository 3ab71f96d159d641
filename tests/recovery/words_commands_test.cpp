// The words-restore commands as the interface calls them: the argument
// decoding, the check's answers, the refusals, and the status's progress
// arithmetic.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "words_sim_fixture.h"

namespace qs::recovery {
namespace {

using words_test::kFirstAddress;
using words_test::kWords;

// The fixture calls each command by its name with JSON arguments, the way the interface does, and
// reads back either a value or an error text. Tests whose answer depends on how far a restore has
// come first store a record with save() and record_at(). The clock, the running flag, the last
// error and the progress samples are shared by the whole process, so a test that sets one has to
// put it back.
class WordsCommands : public words_test::WordsSim {
 protected:
  void TearDown() override {
    // A clock left pinned would reach later tests in the same process, so it is released before
    // the base teardown.
    clear_test_clock();
    WordsSim::TearDown();
  }
  // ASSERT_TRUE returns only from this helper: a failed save marks the test as failed, but the
  // calling test goes on.
  void save(WordsRestoreState s) { ASSERT_TRUE(save_words_restore_state(home(), s).ok()); }
  // Fills the keys a stored record needs in order to load; saving supplies the version and the
  // update time itself. No old wallet is named unless a test sets `aside`.
  WordsRestoreState record_at(const char* stage) {
    WordsRestoreState s;
    s.stage = stage;
    s.branch = "full";
    s.rescan = "now";
    s.started = 1;
    return s;
  }
};

// A problem with the words is an ordinary value with `ok` false, which the screen can show beside
// the input. Only an argument of the wrong JSON type becomes a command error.
TEST_F(WordsCommands, TheCheckAnswersEveryWordProblemAsAValue) {
  struct Case {
    std::string words;
    std::string answer;
  };
  // One case for each kind: eleven words; a letter added to words 3 and 7, whose positions count
  // from one; and the last two words swapped, where each word is in the list and only the checksum
  // can tell. `count` stays 0 except in the count case.
  const std::vector<Case> cases = {
      {"shoot island position soft burden budget tooth cruel issue economy destroy",
       R"({"ok":false,"kind":"count","at":[],"count":11,"message":"복구 단어는 12개(또는 24개)여야 합니다. 지금 11개입니다."})"},
      {"shoot island positionx soft burden budget toothx cruel issue economy destroy above",
       R"({"ok":false,"kind":"unknown","at":[3,7],"count":0,"message":"3·7번째 단어가 복구 단어 목록에 없습니다. 철자를 확인해 주세요."})"},
      {"shoot island position soft burden budget tooth cruel issue economy above destroy",
       R"({"ok":false,"kind":"checksum","at":[],"count":0,"message":"단어 하나가 틀렸거나 순서가 바뀌었습니다. 어느 것인지는 계산으로 알 수 없습니다 — 종이에서 흐린 글자, 비슷한 단어를 봐 주세요."})"},
  };
  // Comparing the written text fixes the order of the members as well as their values.
  for (const auto& c : cases) EXPECT_EQ(json_write(command("words_restore_check", Json{{"words", c.words}}).value), c.answer);

  // The words are good here, so the check gets as far as the passphrase, whose last character is a
  // space. This answer has no `at` or `count`.
  EXPECT_EQ(json_write(command("words_restore_check", Json{{"words", kWords}, {"passphrase", "trailing "}}).value),
            R"({"ok":false,"kind":"passphrase","message":"추가 암호에 # 이나 앞뒤 빈칸이 있으면 이 방법으로는 건넬 수 없습니다. 그런 암호였다면 이 화면으로는 되살릴 수 없으니, 다른 백업(wallet.dat 백업 파일이나 가게 전체 백업)이 있으면 그것으로 되살려 주세요."})");

  // The node is down: nothing known about the wallet.
  const std::string ok_down =
      std::string(R"({"ok":true,"count":12,"first":")") + kFirstAddress + R"(","same_wallet":null,"history":"unknown"})";
  // `same_wallet` is null when no node could be asked; false would mean that a node had denied
  // owning the addresses.
  EXPECT_EQ(json_write(command("words_restore_check", Json{{"words", kWords}}).value), ok_down);
  // A null passphrase counts as none given: the first address comes out the same.
  EXPECT_EQ(json_write(command("words_restore_check", Json{{"words", kWords}, {"passphrase", nullptr}}).value), ok_down);

  // A number in place of the text is refused with the argument's name in backquotes, so the caller
  // can tell which one was wrong.
  auto bad = command("words_restore_check", Json{{"words", 5}});
  ASSERT_TRUE(bad.is_error());
  EXPECT_NE(bad.error.find("`words`"), std::string::npos) << bad.error;
  // None of the checks above left a record on disk: checking does not begin a restore.
  EXPECT_FALSE(fs::exists(record_path()));
}

TEST_F(WordsCommands, TheCheckAsksTheRunningNodeAboutTheFirstAddresses) {
  // The node's wallet is built from the same words, so the addresses derived by the check are its
  // own.
  ASSERT_TRUE(start_outside_node({std::string("-mnemonic=") + kWords}));
  Json answer = command("words_restore_check", Json{{"words", kWords}}).value;
  EXPECT_EQ(answer["same_wallet"], true);
  // Without the address index the node cannot say.
  EXPECT_EQ(answer["history"], "unknown");
  // The history call failing leaves what validateaddress said.
  const Json other = command("words_restore_check", Json{{"words", kWords}, {"passphrase", "x"}}).value;
  // A passphrase changes the seed, so the same twelve words now lead to addresses this wallet does
  // not own.
  EXPECT_EQ(other["same_wallet"], false);
}

// On a test network the words' addresses are that network's (coin type 1,
// version 111), the ones its node knows as its own.
TEST_F(WordsCommands, TheCheckDerivesTheAddressesOfTheNodesNetwork) {
  // The network is chosen in the configuration before the node starts, so that the node and the
  // check work on the same one.
  write_conf({"regtest=1"});
  ASSERT_TRUE(start_outside_node({std::string("-mnemonic=") + kWords}));
  Json answer = command("words_restore_check", Json{{"words", kWords}}).value;
  EXPECT_EQ(answer["first"], words_test::kFirstRegtestAddress);
  EXPECT_EQ(answer["same_wallet"], true);
}

// An address whose only history is an asset it received has history: the
// node's plain address lookup lists RVN alone, so assets are asked for too.
TEST_F(WordsCommands, TheCheckFindsAnAddressThatOnlyEverHeldAnAsset) {
  write_conf({"regtest=1"});
  // Started without the words, the node does not own the address. The history found below
  // therefore has to come from the address index, not from the wallet.
  ASSERT_TRUE(start_outside_node({"-addressindex=1"}));
  // A block reward can be spent after 100 further blocks, so block 101 makes the first one
  // available to pay for the issue.
  rpc("generate", Json::array({101}));
  rpc("issue", Json::array({"ONLYASSET", 10}));
  rpc("transfer", Json::array({"ONLYASSET", 1, words_test::kFirstRegtestAddress}));
  // One more block confirms the issue and the transfer, which puts the asset into the indexed
  // history.
  rpc("generate", Json::array({1}));
  Json answer = command("words_restore_check", Json{{"words", kWords}}).value;
  EXPECT_EQ(answer["same_wallet"], false);
  EXPECT_EQ(answer["history"], "found");
  // Addresses with nothing at all still read as none.
  EXPECT_EQ(command("words_restore_check", Json{{"words", kWords}, {"passphrase", "x"}}).value["history"], "none");
}

// The refusals follow an order: the words are judged before the running flag, and arguments of the
// wrong type are turned down before a run begins. What the run itself refuses shows up later, in
// the status.
TEST_F(WordsCommands, TheStartChecksEverythingBeforeItTakesTheRun) {
  auto count = command("words_restore_start", Json{{"words", "shoot island"}});
  EXPECT_EQ(count.error, "복구 단어는 12개(또는 24개)여야 합니다. 지금 2개입니다.");
  auto hash = command("words_restore_start", Json{{"words", kWords}, {"passphrase", "a#b"}});
  EXPECT_EQ(hash.error, "추가 암호에 # 이나 앞뒤 빈칸이 있으면 이 방법으로는 건넬 수 없습니다.");
  // A later argument of the wrong kind stops the start before anything runs.
  auto typed = command("words_restore_start", Json{{"words", kWords}, {"pruneReindex", "yes"}});
  ASSERT_TRUE(typed.is_error());
  EXPECT_NE(typed.error.find("`pruneReindex`"), std::string::npos) << typed.error;
  // The three refusals above left the flag free, so a corrected start would not be told that a run
  // is already at work.
  EXPECT_FALSE(words_restore_running());

  ASSERT_TRUE(claim_words_restore_running());  // a run already at work
  EXPECT_EQ(command("words_restore_start", Json{{"words", kWords}}).error, "이미 되살리는 중입니다.");
  // With the flag still held, a single word gets the count text and not the busy text: the words
  // are looked at first.
  EXPECT_EQ(command("words_restore_start", Json{{"words", "shoot"}}).error,
            "복구 단어는 12개(또는 24개)여야 합니다. 지금 1개입니다.");
  // The test took the flag itself and must give it back, or the next start would be refused as
  // busy.
  clear_words_restore_running();

  // The file channel is refused by the run, before it touches anything.
  auto file = command("words_restore_start", Json{{"words", kWords}, {"channel", "file"}});
  // The start is accepted because the channel is judged inside the run. The refusal is therefore
  // read from the status once that run has ended.
  ASSERT_FALSE(file.is_error());
  Json st = status_when_idle();
  EXPECT_EQ(st["error"], "임시 파일 복구는 중지되었습니다. 이름 있는 파이프를 사용해 주세요.");
  // A null state shows that the refused run wrote no record.
  EXPECT_TRUE(st["state"].is_null());
}

TEST_F(WordsCommands, TheStatusReportsTheFlagsTheLastErrorAndTheRescanEstimate) {
  // Without a record the answer still has all four members, so a reader need not test for missing
  // ones.
  EXPECT_EQ(json_write(command("words_restore_status").value),
            R"({"state":null,"busy":false,"rescanning":false,"error":null})");
  set_words_restore_last_error("노드가 오래 답하지 않습니다.");
  EXPECT_EQ(command("words_restore_status").value["error"], "노드가 오래 답하지 않습니다.");
  clear_words_restore_last_error();

  // The status gives progress for this stage. `tip` is passed on in the answer, and with
  // `log_from` at 0 the lines appended below all lie in the part of the log that is read.
  WordsRestoreState s = record_at("rescanning");
  s.tip = 500;
  s.log_from = 0;
  save(s);
  // No progress line yet: no progress member.
  EXPECT_FALSE(command("words_restore_status").value.contains("progress"));

  // Lines are appended, so the newest one is last in the file, and the last progress line is the
  // one that counts.
  auto log_line = [&](const std::string& line) {
    std::ofstream(node() / "debug.log", std::ios::app) << "2024-01-01 00:00:00 " << line << "\n";
  };
  // The estimate measures from the first sample; one left by an earlier test would give a wrong
  // rate.
  clear_rescan_progress_samples();
  // One sample gives no rate yet, so `eta_min` is null after the first line.
  set_test_clock_ms(1'000'000'000);
  log_line("Still rescanning. At block 250. Progress=0.500000");
  EXPECT_EQ(json_write(command("words_restore_status").value["progress"]),
            R"({"height":250,"tip":500,"pct":50.0,"eta_min":null})");
  // Two minutes later progress has gone from 0.5 to 0.75. That is 0.25 in 2 minutes with 0.25 left
  // to do, hence 2.0 minutes.
  set_test_clock_ms(1'000'120'000);
  log_line("Still rescanning. At block 375. Progress=0.750000");
  EXPECT_EQ(json_write(command("words_restore_status").value["progress"]),
            R"({"height":375,"tip":500,"pct":75.0,"eta_min":2.0})");
  set_test_clock_ms(1'000'200'000);  // the same progress: no new sample, the same estimate
  // Had the repeated 0.75 counted as a sample at 200 seconds, the rate would fall to 0.25 in 200
  // seconds and the estimate would rise to about 3.3 minutes.
  EXPECT_EQ(command("words_restore_status").value["progress"]["eta_min"], 2.0);

  struct Pct {
    const char* progress;
    double pct;
  };
  // The percentage is rounded to one decimal: 12.345 gives 12.3, 99.995 gives 100.0 and 0.049
  // gives 0.0.
  for (const Pct& p : {Pct{"0.12345", 12.3}, Pct{"0.99995", 100.0}, Pct{"0.00049", 0.0}}) {
    log_line(std::string("Still rescanning. At block 1. Progress=") + p.progress);
    EXPECT_EQ(command("words_restore_status").value["progress"]["pct"], p.pct) << p.progress;
  }
  // Another stage: no progress.
  save(record_at("rescan_stopped"));
  // The log still holds its progress lines; it is the stage that takes the member away.
  EXPECT_FALSE(command("words_restore_status").value.contains("progress"));
}

TEST_F(WordsCommands, ARescanIsRefusedWhileTheRestoreItselfIsUnfinished) {
  // In each of these stages the rescan is turned down with advice to resume the restore first.
  for (const char* stage : {"creating", "set_aside", "reindexing", "undoing"}) {
    save(record_at(stage));
    EXPECT_EQ(command("words_restore_rescan").error, "지금은 찾을 수 없습니다. 되살리기를 먼저 이어 해 주세요.")
        << stage;
    // A refusal must not keep the running flag, or the resumption it asks for would be told that a
    // run is at work.
    EXPECT_FALSE(words_restore_running()) << stage;
  }
  // The record still says "undoing", yet the busy text comes back: the flag is tested before the
  // stage.
  ASSERT_TRUE(claim_words_restore_running());
  EXPECT_EQ(command("words_restore_rescan").error, "이미 되살리는 중입니다.");
  clear_words_restore_running();
}

// Undo needs three things in turn: a record, the name of an old wallet in it, and that file in the
// node's folder. Each has its own text when missing.
TEST_F(WordsCommands, UndoNeedsARecordWithItsOldWalletStillThere) {
  EXPECT_EQ(command("words_restore_undo").error, "되돌릴 되살리기 기록이 없습니다.");
  save(record_at("done"));
  EXPECT_EQ(command("words_restore_undo").error, "옆에 둔 옛 지갑이 없습니다(처음부터 지갑이 없던 컴퓨터).");

  // The old wallet was deleted by hand: refused before the node is stopped.
  ASSERT_TRUE(start_outside_node());
  // The record names a file that this test never creates, which is how a deletion by hand looks to
  // the undo.
  WordsRestoreState s = record_at("done");
  s.aside = "wallet.dat.before-words-20240101-000000";
  save(s);
  EXPECT_EQ(command("words_restore_undo").error, "옆에 둔 옛 지갑 파일을 찾지 못했습니다. 노드 폴더를 확인해 주세요.");
  // A node that still answers proves that the missing file was noticed before the stop; otherwise
  // the refusal would cost the owner a running node.
  EXPECT_TRUE(node_answers());
  // The refused undo leaves the stage as it was.
  EXPECT_EQ(record()->stage, "done");

  ASSERT_TRUE(claim_words_restore_running());
  EXPECT_EQ(command("words_restore_undo").error, "되살리는 중에는 되돌릴 수 없습니다. 끝나거나 멈춘 뒤 눌러 주세요.");
  EXPECT_TRUE(words_restore_running());  // not its flag to clear
  clear_words_restore_running();
  // The results do not matter here. Two refused undos in a row must both give the flag back.
  for (int i = 0; i < 2; ++i) (void)command("words_restore_undo");
  EXPECT_FALSE(words_restore_running());
}

TEST_F(WordsCommands, UndoWithTheNodeDownOnlySwapsTheFiles) {
  // The texts "old" and "restored" stand for the two wallets, so the swap can be followed by
  // content alone.
  std::ofstream(node() / "wallet.dat.before-words-20240101-000000") << "old";
  std::ofstream(node() / "wallet.dat") << "restored";
  WordsRestoreState s = record_at("done");
  s.aside = "wallet.dat.before-words-20240101-000000";
  save(s);
  // The node cannot come up on these files; the undo answers anyway.
  pure_virtual_ = true;
  auto undone = command("words_restore_undo");
  ASSERT_FALSE(undone.is_error()) << undone.error;
  EXPECT_EQ(json_write(undone.value), R"({"stage":"undone"})");
  EXPECT_EQ(words_test::file_text(node() / "wallet.dat"), "old");
  // The end of the new name is not fixed here, so the file is found by its prefix. It counts only
  // if it holds "restored": the undo must keep the restored wallet, not overwrite it.
  int kept = 0;
  for (const auto& e : fs::directory_iterator(node()))
    if (e.path().filename().string().starts_with("wallet.dat.from-words-"))
      kept += words_test::file_text(e.path()) == "restored";
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(record()->stage, "undone");
}

TEST_F(WordsCommands, AbortIsTheNodesAnswerOrTheCallPathsText) {
  // No node runs here, so the error comes from the call path. The test asks for some text and
  // leaves the wording open.
  auto down = command("words_restore_abort");
  ASSERT_TRUE(down.is_error());
  EXPECT_FALSE(down.error.empty());
}

}  // namespace
}  // namespace qs::recovery
