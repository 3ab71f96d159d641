/*
 * Checks how the saved progress of a wallet restore is read from JSON, which names for the wallet
 * file set aside are accepted, and when a restore counts as still running. The parsing tests feed
 * literal texts straight to the reader and compare fields or whole error messages. The last test
 * goes through a real file in a temporary directory, where a state must both parse and pass the
 * aside name check to be loaded. What comes back there goes directly to the under-way check, which
 * also takes an empty optional.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/record.h"
#include "node_rpc/words_restore.h"
#include "support/temp_dir.h"

namespace qs {
namespace {

// Holds the members a state needs and no braces, so each test can append others. The text begins
// with the six characters of the version member and its comma, which substr(6) cuts off to leave a
// state without a version.
const std::string kRequired = R"("v":1,"stage":"rescanning","branch":"b","rescan":"r","started":10,"updated":20)";

TEST(WordsRestoreState, DefaultsAndAbsentValues) {
  auto s = read_text<WordsRestoreState>("{" + kRequired + R"(,"result":null})");
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_TRUE(s->empties.empty());
  EXPECT_FALSE(s->held_agent);
  EXPECT_EQ(s->log_from, 0u);
  EXPECT_EQ(s->tip, 0u);
  EXPECT_FALSE(s->aside || s->first || s->result || s->why);

  // The array form goes by position. This one has 12 of the 14 elements, and the two left off at
  // the end read as absent.
  auto arr = read_text<WordsRestoreState>(
      R"([2,"done","wallet.dat.1",["a"],"f","b","r",true,5,6,7,8])");
  ASSERT_TRUE(arr.ok()) << arr.message();
  EXPECT_EQ(*arr->aside, "wallet.dat.1");
  EXPECT_FALSE(arr->result || arr->why);
  auto with_result = read_text<WordsRestoreState>(R"([2,"done",null,[],null,"b","r",false,0,0,7,8,{"ok":true},"w"])");
  ASSERT_TRUE(with_result.ok()) << with_result.message();
  EXPECT_EQ(json_write(*with_result->result), R"({"ok":true})");
}

TEST(WordsRestoreState, Failures) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Messages are compared whole, with the column where reading stopped: the last digit of a bad
  // number, the closing quote of a repeated name, or the closing bracket when something is
  // missing. 4294967296 is 2^32, one more than a u32 holds.
  const std::vector<Case> cases = {
      {R"([1,"s","a"])", "invalid length 4, expected struct State with 14 elements at line 1 column 11"},
      {R"({"stage":"s","branch":"b","rescan":"r","started":1,"updated":2})", "missing field `v` at line 1 column 63"},
      {"{" + kRequired.substr(6) + R"(,"v":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 88"},
      {"{" + kRequired.substr(6) + R"(,"v":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 80"},
      {"{" + kRequired + R"(,"updated":3})", "duplicate field `updated` at line 1 column 89"},
  };
  for (const auto& c : cases) {
    auto r = read_text<WordsRestoreState>(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.message(), c.error) << c.text;
  }
}

// The prefix is 11 characters long, so 68 more make 79, the longest name accepted here, and 69
// make 80, which is refused. An empty ending passes.
TEST(WordsRestoreState, AsideNames) {
  for (const std::string& ok : std::vector<std::string>{"wallet.dat.", "wallet.dat.20240101-1200", "wallet.dat.a.B-9",
                               "wallet.dat." + std::string(68, 'x')})
    EXPECT_TRUE(words_restore_aside_ok(ok)) << ok;
  for (const std::string& bad : std::vector<std::string>{"wallet.dat", "wallet.dat.a b", "wallet.dat.a/b", "wallet.dat.a_b", "Wallet.dat.x",
                                "wallet.dat." + std::string(69, 'x')})
    EXPECT_FALSE(words_restore_aside_ok(bad)) << bad;
}

TEST(WordsRestoreState, LoadingAndUnderWay) {
  test::TempDir home;
  EXPECT_FALSE(load_words_restore_state(home.path()));
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next load. Each write replaces the earlier text.
  const auto write = [&](const std::string& text) { std::ofstream(home / "words-restore.json") << text; };
  write("{" + kRequired + R"(,"aside":"wallet.dat.x1"})");
  auto s = load_words_restore_state(home.path());
  ASSERT_TRUE(s);
  EXPECT_TRUE(words_restore_under_way(s));
  // Valid JSON with a bad aside name loads as nothing, just like a file that is absent or lacks
  // members.
  write("{" + kRequired + R"(,"aside":"wallet.dat x"})");
  EXPECT_FALSE(load_words_restore_state(home.path()));
  write(R"({"v":1})");
  EXPECT_FALSE(load_words_restore_state(home.path()));

  WordsRestoreState state;
  for (const char* stage : {"", "closed", "undone"}) {
    state.stage = stage;
    EXPECT_FALSE(words_restore_under_way(state)) << stage;
  }
  // "done" still counts as under way; of the stages tried, the empty one, "closed" and "undone" do
  // not.
  for (const char* stage : {"done", "undoing", "creating"}) {
    state.stage = stage;
    EXPECT_TRUE(words_restore_under_way(state)) << stage;
  }
  EXPECT_FALSE(words_restore_under_way(std::nullopt));
}

}  // namespace
}  // namespace qs
