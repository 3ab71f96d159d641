// Reading the node's log for the words restore: the newest part since an
// offset, bounded; the rescan progress; the database's log files; and
// closing a finished restore.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "node_rpc/words_restore.h"
#include "recovery/words_node_log.h"
#include "support/answer_json.h"
#include "support/node_home_fixture.h"
#include "support/sim_node.h"

namespace qs::recovery {
namespace {

namespace fs = std::filesystem;

// These tests put files straight into the node's folder and read them back through the functions
// under test, so no node has to run. Closing also works on the record in the app folder and on the
// last error, which the whole process shares.
class WordsNodeLog : public test::NodeHomeTest {
 protected:
  void SetUp() override {
    NodeHomeTest::SetUp();
    target_.node_folder = node();
    target_.app_folder = home();
  }
  void TearDown() override {
    // An error text set by one test would otherwise be seen by the next.
    clear_words_restore_last_error();
    NodeHomeTest::TearDown();
  }
  // Replaces the whole log. Binary mode keeps the size on disk equal to the length of the text.
  void write_log(const std::string& text) { std::ofstream(node() / "debug.log", std::ios::binary) << text; }
  NodeTarget target_;
};

TEST_F(WordsNodeLog, AReadTakesAtMostTheNewest256KiB) {
  // A missing log has size 0, so an offset taken before the node's first start still covers
  // everything written later.
  EXPECT_EQ(debug_log_size(target_), 0u);
  EXPECT_EQ(read_node_log_since(target_, 0), "");  // no log yet

  std::string text;
  text.reserve(10u << 20);
  // The loop ends by size, 10 MiB, not by count. The number in each line makes the parts of the
  // text differ, so a window that is off by some bytes would not compare equal.
  for (int i = 0; text.size() < (10u << 20); ++i) text += "line " + std::to_string(i) + " of the node's log\n";
  write_log(text);
  const std::uint64_t size = text.size();
  EXPECT_EQ(debug_log_size(target_), size);
  // From offset 0 there are 10 MiB to read, but the bound wins and the last 262144 bytes come
  // back.
  EXPECT_EQ(read_node_log_since(target_, 0), text.substr(text.size() - 262144));
  // With 100 bytes left the bound plays no part and the offset is followed exactly.
  EXPECT_EQ(read_node_log_since(target_, size - 100), text.substr(text.size() - 100));
  // An offset past the end, as when the log has been replaced by a shorter one, gives an empty
  // text.
  EXPECT_EQ(read_node_log_since(target_, size + 5), "");

  // Each of the two invalid bytes becomes one replacement character of three bytes, so the result
  // can be longer than what was read from disk.
  write_log(std::string("ok \xff\xfe end"));
  EXPECT_EQ(read_node_log_since(target_, 0), "ok \xEF\xBF\xBD\xEF\xBF\xBD end");
}

TEST_F(WordsNodeLog, TheLogOfATestNetworkIsReadInItsOwnFolder) {
  // The configuration alone moves the reading to the `testnet7` folder; the target stays the same.
  std::ofstream(node() / "dorod.conf") << "testnet=1\n";
  fs::create_directories(node() / "testnet7");
  std::ofstream(node() / "testnet7" / "debug.log") << "Shutdown: done\n";
  EXPECT_EQ(read_node_log_since(target_, 0), "Shutdown: done\n");
  // The text is 15 bytes long with its line end, so the size comes from the test network's log
  // too.
  EXPECT_EQ(debug_log_size(target_), 15u);
}

TEST(WordsRescanProgress, OnlyTheLastMarkerLineCounts) {
  struct Case {
    std::string text;
    std::optional<std::pair<std::uint64_t, double>> want;
  };
  const std::string a = "2024-01-01 00:00:00 Still rescanning. At block 100. Progress=0.010000\n";
  // The carriage return at the end must not spoil the number before it.
  const std::string b = "2024-01-01 00:01:00 Still rescanning. At block 250. Progress=0.025000\r\n";
  // A last marker that cannot be read gives no result, even with a good line before it: falling
  // back to block 100 would report old progress as current. Other lines after the marker do no
  // harm. A plus sign, an exponent and spaces are accepted, while a minus sign, "nan" and
  // 18446744073709551616, one more than 64 bits hold, are not.
  const std::vector<Case> cases = {
      {a + b, std::pair<std::uint64_t, double>{250, 0.025}},
      {a + b + "2024-01-01 00:01:30 other line\n", std::pair<std::uint64_t, double>{250, 0.025}},
      {a + "2024-01-01 00:02:00 Still rescanning. At block 250", std::nullopt},  // cut short
      {a + "x Still rescanning. At block 250.", std::nullopt},
      {"Still rescanning. At block +7. Progress=1e-3", std::pair<std::uint64_t, double>{7, 0.001}},
      {"Still rescanning. At block -7. Progress=0.5", std::nullopt},
      {"Still rescanning. At block 18446744073709551616. Progress=0.5", std::nullopt},
      {"Still rescanning. At block 5. Progress=nan", std::nullopt},
      {"Still rescanning. At block 5. Progress= 0.5 ", std::pair<std::uint64_t, double>{5, 0.5}},
      {"nothing here\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_rescan_progress(c.text);
    // An ASSERT, because the lines below read the expected value whenever a result is there.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->block, c.want->first) << c.text;
      EXPECT_DOUBLE_EQ(got->progress, c.want->second) << c.text;
    }
  }
}

TEST_F(WordsNodeLog, DatabaseLogFilesMeanAnUncleanStop) {
  EXPECT_FALSE(database_has_log_files(target_));  // no folder
  fs::create_directories(node() / "database");
  // A file named just `log` does not count; the name with a dot and a number does. Both are empty,
  // so the name decides and not the content.
  std::ofstream(node() / "database" / "log") << "";
  EXPECT_FALSE(database_has_log_files(target_));
  std::ofstream(node() / "database" / "log.0000000001") << "";
  EXPECT_TRUE(database_has_log_files(target_));
}

TEST_F(WordsNodeLog, CloseEndsOnlyAFinishedRestore) {
  // Branch and rescan are needed for the record to load, so they are set once and only the stage
  // changes.
  WordsRestoreState s;
  s.branch = "full";
  s.rescan = "now";
  struct Case {
    const char* stage;
    bool closes;
    const char* after;  // the stage on disk afterwards
  };
  // Three outcomes: "done" and "undone" become "closed"; "reindexing", "rescan_wait" and
  // "rescan_stopped" answer as closed but keep their stage, so that work can still be continued;
  // "rescanning", "creating" and an empty stage are refused.
  const std::vector<Case> cases = {
      {"done", true, "closed"},           {"undone", true, "closed"},
      {"closed", true, "closed"},         {"reindexing", true, "reindexing"},
      {"rescan_wait", true, "rescan_wait"}, {"rescan_stopped", true, "rescan_stopped"},
      {"rescanning", false, "rescanning"}, {"creating", false, "creating"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    s.stage = c.stage;
    ASSERT_TRUE(save_words_restore_state(home(), s).ok());
    // Set anew for each case to show the side effect: an accepted close clears the error, a
    // refused one keeps it.
    set_words_restore_last_error("앞선 실패");
    auto r = close_words_restore();
    if (c.closes) {
      ASSERT_TRUE(r.ok()) << c.stage;
      EXPECT_EQ(json_write(test::answer_json(*r)), R"({"closed":true})");
      EXPECT_FALSE(words_restore_last_error().has_value()) << c.stage;
    } else {
      ASSERT_FALSE(r.ok()) << c.stage;
      EXPECT_EQ(r.message(), "아직 끝나지 않았습니다.");
      EXPECT_EQ(words_restore_last_error(), "앞선 실패") << c.stage;
    }
    // Read back from disk, since the stored stage is what a later start of the program finds.
    EXPECT_EQ(load_words_restore_state(home())->stage, c.after) << c.stage;
  }

  // With no record there is nothing to close, and the answer is the same. The last error stays,
  // unlike after a close that found a record.
  fs::remove(home() / "words-restore.json");
  set_words_restore_last_error("앞선 실패");
  auto none = close_words_restore();
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(json_write(test::answer_json(*none)), R"({"closed":true})");
  EXPECT_EQ(words_restore_last_error(), "앞선 실패");
}

}  // namespace
}  // namespace qs::recovery
