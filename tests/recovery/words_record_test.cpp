// The words-restore record on disk ("words-restore.json"), its JSON form
// and the process-wide values the restore's steps share.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/log.h"
#include "node/node_process.h"
#include "node_rpc/node_rpc.h"
#include "node_rpc/words_restore.h"
#include "recovery/words_node_steps.h"
#include "support/failing_opens.h"
#include "support/node_home_fixture.h"
#include "support/sim_node.h"

namespace qs::recovery {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders first and replaces any earlier content, so a test can plant a damaged
// record in one call.
void words_write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A record with nearly all members filled, so that a lost one shows after a round trip. `result`
// and `why` stay unset to show how they are written, and `updated` is an old value that saving has
// to replace.
WordsRestoreState words_sample_record() {
  WordsRestoreState s;
  s.v = 7;  // saving writes 1 whatever is held
  s.stage = "rescanning";
  s.aside = "wallet.dat.before-words-20240101-120000";
  s.empties = {"wallet.dat.empty-words-20240101-120005"};
  s.first = "RHoCwPc2FCQqwToYnSiAb3SrCET4zEHsbS";
  s.branch = "full";
  s.rescan = "now";
  s.held_agent = false;
  s.log_from = 1234;
  s.tip = 99;
  s.started = 1704110400;
  s.updated = 5;
  return s;
}

// The record tests work on files in a temporary home. The teardown also resets the clock, the
// running flag and the last error, which matters when an ASSERT leaves a test between taking the
// flag and clearing it.
class WordsRecord : public test::NodeHomeTest {
 protected:
  void TearDown() override {
    clear_test_clock();
    clear_words_restore_running();
    clear_words_restore_last_error();
    NodeHomeTest::TearDown();
  }
  fs::path file() const { return home() / "words-restore.json"; }
};

TEST_F(WordsRecord, TheFileIsPrettyPrintedWithEveryKeyInOrderAndTheSaveTime) {
  // The time is given in milliseconds and stored in whole seconds: 1704113000123 becomes
  // 1704113000.
  set_test_clock_ms(1704113000123);
  const WordsRestoreState held = words_sample_record();
  ASSERT_TRUE(save_words_restore_state(home(), held).ok());
  // The exact text fixes the key order, the indentation, the nulls for unset members and the
  // missing line break at the end.
  EXPECT_EQ(test::read_text(file()),
            "{\n"
            "  \"v\": 1,\n"
            "  \"stage\": \"rescanning\",\n"
            "  \"aside\": \"wallet.dat.before-words-20240101-120000\",\n"
            "  \"empties\": [\n"
            "    \"wallet.dat.empty-words-20240101-120005\"\n"
            "  ],\n"
            "  \"first\": \"RHoCwPc2FCQqwToYnSiAb3SrCET4zEHsbS\",\n"
            "  \"branch\": \"full\",\n"
            "  \"rescan\": \"now\",\n"
            "  \"held_agent\": false,\n"
            "  \"log_from\": 1234,\n"
            "  \"tip\": 99,\n"
            "  \"started\": 1704110400,\n"
            "  \"updated\": 1704113000,\n"
            "  \"result\": null,\n"
            "  \"why\": null\n"
            "}");
  // The caller's record is not changed by the save.
  EXPECT_EQ(held.v, 7u);
  // The save stamps its own copy, so a caller that needs the stored time has to load the record
  // again.
  EXPECT_EQ(held.updated, 5u);
  // No temporary left beside it.
  for (const auto& e : fs::directory_iterator(home()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

  auto back = load_words_restore_state(home());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->v, 1u);
  // The loaded record carries the stamped time and not the 5 that the caller held.
  EXPECT_EQ(back->updated, 1704113000u);
  // The compact form has the same keys in the same order as the file.
  EXPECT_EQ(json_write(words_restore_state_json(*back)),
            R"({"v":1,"stage":"rescanning","aside":"wallet.dat.before-words-20240101-120000",)"
            R"("empties":["wallet.dat.empty-words-20240101-120005"],"first":"RHoCwPc2FCQqwToYnSiAb3SrCET4zEHsbS",)"
            R"("branch":"full","rescan":"now","held_agent":false,"log_from":1234,"tip":99,"started":1704110400,)"
            R"("updated":1704113000,"result":null,"why":null})");
}

TEST_F(WordsRecord, ReadingTakesDefaultsAndRefusesBadAsideNames) {
  // These six keys are enough for a record to load; the cases add to them or leave out `updated`.
  const std::string required = R"("v":1,"stage":"done","branch":"full","rescan":"now","started":1,"updated":2)";
  struct Case {
    std::string text;
    bool loads;
  };
  // A bad `aside` refuses the whole record instead of just dropping the name, since that name is
  // later used to move files. A slash is refused, and so is plain `wallet.dat`, the live wallet's
  // own name. The long one has 11 bytes of prefix and 69 letters, and at 80 bytes it is already
  // too long. Text after the closing brace is refused as well.
  const std::vector<Case> cases = {
      {"{" + required + "}", true},
      {"{" + required + R"(,"aside":"wallet.dat.before-words-20240101-120000"})", true},
      {"{" + required + R"(,"aside":"wallet.dat.x/../y"})", false},
      {"{" + required + R"(,"aside":"wallet.dat"})", false},
      {"{" + required + R"(,"aside":"wallet.dat.)" + std::string(69, 'a') + R"("})", false},  // 80 bytes
      {R"({"v":1,"stage":"done","branch":"full","rescan":"now","started":1})", false},          // no updated
      {"{" + required + "} x", false},
      {"", false},
  };
  for (const auto& c : cases) {
    words_write_file(file(), c.text);
    auto s = load_words_restore_state(home());
    EXPECT_EQ(s.has_value(), c.loads) << c.text;
    if (s && c.loads) {
      // Keys that are absent take these defaults, so a short record is still usable.
      EXPECT_TRUE(s->empties.empty());
      EXPECT_FALSE(s->held_agent);
      EXPECT_EQ(s->log_from, 0u);
      EXPECT_EQ(s->tip, 0u);
      EXPECT_FALSE(s->result || s->why || s->first);
    }
  }
  fs::remove(file());
  // A missing file gives the same empty result as an unreadable one.
  EXPECT_FALSE(load_words_restore_state(home()).has_value());
}

// Collects the log lines written while a capture is set. The hook is a static function that gets
// its object through the context pointer, so the object must outlive the capture.
struct WordsLogLines {
  std::mutex mu;
  std::vector<std::string> lines;
  static void hook(const std::string& line, void* ctx) {
    auto* self = static_cast<WordsLogLines*>(ctx);
    // The lock lets lines arrive from more than one thread.
    std::lock_guard lock(self->mu);
    self->lines.push_back(line);
  }
};

TEST_F(WordsRecord, AnUnloadableRecordIsMovedAsideBeforeANewOneTakesItsPlace) {
  // The pinned time becomes the ending of the set-aside name, in seconds, which lets the test know
  // that name beforehand.
  set_test_clock_ms(1704113000000);
  words_write_file(file(), "{ not a record");
  // A stale temporary of this process's fixed name goes too.
  words_write_file(home() / ("words-restore.json.tmp-" + std::to_string(::getpid())), "stale");
  WordsLogLines log;
  set_log_capture(&WordsLogLines::hook, &log);
  const auto saved = save_words_restore_state(home(), words_sample_record());
  // The capture ends before the first ASSERT: a return with the hook still set would leave it
  // pointing at a local object that is gone.
  set_log_capture(nullptr, nullptr);
  ASSERT_TRUE(saved.ok()) << saved.message();
  // The damaged text is kept unchanged under the new name, so nothing it held is lost.
  EXPECT_EQ(test::read_text(home() / "words-restore.json.bad-1704113000"), "{ not a record");
  EXPECT_TRUE(load_words_restore_state(home()).has_value());
  EXPECT_FALSE(fs::exists(home() / ("words-restore.json.tmp-" + std::to_string(::getpid()))));
  // The log line must name the new file, so that someone can find it later.
  bool logged = false;
  for (const auto& l : log.lines) logged = logged || l.find("words-restore.json.bad-1704113000") != std::string::npos;
  EXPECT_TRUE(logged);

  // A loadable record is simply replaced.
  ASSERT_TRUE(save_words_restore_state(home(), words_sample_record()).ok());
  int bad = 0;
  for (const auto& e : fs::directory_iterator(home())) bad += e.path().filename().string().find(".bad-") != std::string::npos;
  EXPECT_EQ(bad, 1);
}

TEST_F(WordsRecord, TheFolderIsMadeAndAFolderInTheWayGivesTheWriterText) {
  // Neither level of this path exists yet; the save creates both.
  const fs::path deep = dir_ / "a" / "b";
  ASSERT_TRUE(save_words_restore_state(deep, words_sample_record()).ok());
  EXPECT_TRUE(load_words_restore_state(deep).has_value());

  // A plain file stands where a folder is needed, so the folder cannot be made and the save says
  // so.
  words_write_file(dir_ / "plain", "x");
  EXPECT_EQ(save_words_restore_state(dir_ / "plain" / "sub", words_sample_record()).message(),
            "상태를 적을 폴더를 만들지 못했습니다.");
  // A folder in the record's place does not load: it is moved aside too.
  fs::create_directories(dir_ / "odd" / "words-restore.json" / "inside");
  // The record's name is taken by a folder that is not empty. Moving it away works where deleting
  // a single file would not.
  ASSERT_TRUE(save_words_restore_state(dir_ / "odd", words_sample_record()).ok());
  EXPECT_TRUE(load_words_restore_state(dir_ / "odd").has_value());

  // The temporary file cannot be made: the writer's text.
  fs::create_directories(dir_ / "stuck" / ("words-restore.json.tmp-" + std::to_string(::getpid())) / "inside");
  // The temporary's fixed name is taken by a folder with something in it, so it can be neither
  // cleared as a stale file nor opened for writing.
  EXPECT_EQ(save_words_restore_state(dir_ / "stuck", words_sample_record()).message(),
            "상태를 적지 못했습니다. 저장 공간을 확인해 주세요.");
  // The record is first written to the temporary, so a failure there leaves no half-written
  // record.
  EXPECT_FALSE(fs::exists(dir_ / "stuck" / "words-restore.json"));
}

// The two helpers differ in what they leave behind. After the wallet has been moved, the record
// must stay so that the restore can be resumed; before that, it is removed and the next start
// begins afresh.
TEST_F(WordsRecord, FailuresBeforeAndAfterTheSetAside) {
  NodeTarget target;
  target.node_folder = node();
  target.app_folder = home();
  WordsRestoreState s = words_sample_record();
  s.stage = "creating";
  ASSERT_TRUE(save_words_restore_state(home(), s).ok());
  // The text comes back unchanged, so a step can record its failure and return the message in one
  // expression.
  EXPECT_EQ(fail_after_set_aside(target, s, "노드가 오래 답하지 않습니다."), "노드가 오래 답하지 않습니다.");
  auto after = load_words_restore_state(home());
  ASSERT_TRUE(after);
  // The stage goes from "creating" back to "set_aside", and the reason is stored with it, so it
  // outlives the process.
  EXPECT_EQ(after->stage, "set_aside");
  EXPECT_EQ(after->why, "노드가 오래 답하지 않습니다.");

  EXPECT_EQ(fail_before_set_aside(target, s, "멈춤"), "멈춤");
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(WordsRecord, ActiveByStageOrWhileARunHoldsTheFlag) {
  EXPECT_FALSE(node::words_restore_active());  // no record
  WordsRestoreState s = words_sample_record();
  // These stages leave nothing to protect: no stage yet, a closed restore and one that was undone.
  for (const char* stage : {"", "closed", "undone"}) {
    s.stage = stage;
    ASSERT_TRUE(save_words_restore_state(home(), s).ok());
    EXPECT_FALSE(node::words_restore_active()) << stage;
  }
  // "done" still counts as active; it takes a close to end the restore.
  for (const char* stage : {"done", "rescan_wait", "set_aside", "stopping"}) {
    s.stage = stage;
    ASSERT_TRUE(save_words_restore_state(home(), s).ok());
    EXPECT_TRUE(node::words_restore_active()) << stage;
  }
}

TEST_F(WordsRecord, TheStartGuardNamesTheStagesThatNeedTheNodeStopped) {
  const std::string held =
      "지갑을 되살리는 중이라 노드를 켜지 않았습니다. 「이 컴퓨터 › 백업 › 복구 단어로 되살리기」에서 이어 하거나 옛 "
      "지갑으로 되돌려 주세요.";
  EXPECT_FALSE(node::words_restore_progress_note().has_value());
  WordsRestoreState s = words_sample_record();
  struct Case {
    const char* stage;
    bool blocks;
  };
  // The three blocking stages have the wallet out of its usual place or being built, and a node
  // started then could get in the way. "stopping" does not block here because no run holds the
  // flag.
  for (const Case& c : {Case{"undoing", true}, Case{"creating", true}, Case{"set_aside", true},
                        Case{"stopping", false}, Case{"done", false}, Case{"rescanning", false}}) {
    s.stage = c.stage;
    ASSERT_TRUE(save_words_restore_state(home(), s).ok());
    auto note = node::words_restore_progress_note();
    // The answer must hold in both directions: a note for the blocking stages and none for the
    // others.
    EXPECT_EQ(note.has_value(), c.blocks) << c.stage;
    if (note) {
      EXPECT_EQ(*note, held) << c.stage;
    }
  }
  // The last stage saved, "rescanning", blocks nothing by itself. The note comes from the flag,
  // with its own text.
  set_wallet_rescan_active(true);
  EXPECT_EQ(node::words_restore_progress_note(), std::string(kRescanRefusedText));
  // The teardown above does not reset this flag, so the test has to.
  set_wallet_rescan_active(false);
}

// "stopping" holds the node only while a run of this process is at work: a
// crash during "stopping" leaves a record that must not keep the node off.
TEST_F(WordsRecord, TheStartGuardHoldsStoppingOnlyWhileARunIsAtWork) {
  WordsRestoreState s = words_sample_record();
  s.stage = "stopping";
  ASSERT_TRUE(save_words_restore_state(home(), s).ok());
  EXPECT_FALSE(node::words_restore_progress_note().has_value());
  // The record stays the same from here on; taking and clearing the flag is all that changes the
  // answer.
  ASSERT_TRUE(claim_words_restore_running());
  EXPECT_TRUE(node::words_restore_progress_note().has_value());
  EXPECT_TRUE(node::words_restore_active());
  clear_words_restore_running();
  EXPECT_FALSE(node::words_restore_progress_note().has_value());
}

// There is no fixture here, so the test itself clears the shared values it touches.
TEST(WordsShared, TheRunningFlagIsTakenOnceAndTheLastErrorKeepsItsText) {
  ASSERT_TRUE(claim_words_restore_running());
  EXPECT_TRUE(words_restore_running());
  // A second claim fails instead of being counted, so one clear is enough to free the flag.
  EXPECT_FALSE(claim_words_restore_running());
  clear_words_restore_running();
  EXPECT_FALSE(words_restore_running());

  // Cleared first, because another test in the process may have left a text.
  clear_words_restore_last_error();
  EXPECT_FALSE(words_restore_last_error().has_value());
  set_words_restore_last_error("첫째");
  set_words_restore_last_error("둘째");
  // Only the newest error is kept; the first one is gone.
  EXPECT_EQ(words_restore_last_error(), "둘째");
  clear_words_restore_last_error();
  EXPECT_FALSE(words_restore_last_error().has_value());
}

// Each call returns the first and the last sample, the two points from which a rate can be worked
// out.
TEST(WordsShared, ProgressSamplesGrowOnlyWhenTheProgressMoves) {
  clear_rescan_progress_samples();
  // After one call both are the same sample, so there is no distance to measure yet.
  auto [f1, l1] = note_rescan_progress(100, 0.5);
  EXPECT_EQ(f1.at, 100u);
  EXPECT_EQ(l1.at, 100u);
  // At 150 the progress is still 0.5, so the last sample keeps its time of 100. Moving it would
  // make a standstill look like a change in the rate.
  auto [f2, l2] = note_rescan_progress(150, 0.5);  // same progress: no new sample
  EXPECT_EQ(l2.at, 100u);
  // The progress has moved, so the last sample is now at 220 while the first stays at 100.
  auto [f3, l3] = note_rescan_progress(220, 0.75);
  EXPECT_EQ(f3.at, 100u);
  EXPECT_EQ(f3.progress, 0.5);
  EXPECT_EQ(l3.at, 220u);
  EXPECT_EQ(l3.progress, 0.75);
  clear_rescan_progress_samples();
  // After clearing, this call sets a new first sample; a second rescan does not measure from the
  // start of an earlier one.
  auto [f4, l4] = note_rescan_progress(300, 0.8);
  EXPECT_EQ(f4.at, 300u);
}

TEST(WordsShared, NodeFilesLieInTheTestNetworkFolderWhenTheConfNamesOne) {
  test::TempDir dir("qs-words-target");
  NodeTarget t;
  t.node_folder = dir.path();
  // With no configuration file the node's files lie in the node folder itself.
  EXPECT_EQ(t.node_files(), dir.path());
  words_write_file(dir / "dorod.conf", "regtest=1\n");
  // The target was not changed in between: the folder is worked out from the configuration at each
  // call and not stored.
  EXPECT_EQ(t.node_files(), dir.path() / "regtest");
}

// A record that could not be read now is not damaged: it is not moved
// aside, and the whole new record takes its place.
TEST_F(WordsRecord, ARecordThatCannotBeOpenedIsNotMovedAside) {
  ASSERT_TRUE(save_words_restore_state(home(), words_sample_record()).ok());
  {
    // While this object lives, opening a file of this name fails, although the record on disk is
    // whole.
    test::FailingOpens full({"words-restore.json"});
    ASSERT_TRUE(save_words_restore_state(home(), words_sample_record()).ok());
    // Shows that the save really ran into a failed open; without it the test could pass without
    // having tried the case.
    EXPECT_GT(full.failed(), 0);
  }
  for (const auto& e : fs::directory_iterator(home()))
    EXPECT_EQ(e.path().filename().string().find(".bad"), std::string::npos) << e.path();
  // Read after the block has ended, when the file can be opened again.
  EXPECT_TRUE(load_words_restore_state(home()).has_value());
}

}  // namespace
}  // namespace qs::recovery
