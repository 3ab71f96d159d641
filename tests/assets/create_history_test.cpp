// Settling a creation-history entry as never sent, against the file in a
// data home of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "assets/create_history.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "home/paths.h"
#include "support/data_home_test.h"

namespace qs::assets {
namespace {

// Gives the tests one history file inside the data home, with raw writing and reading that go
// around the code under test.
class CreateHistory : public qs::test::DataHomeTest {
 protected:
  // The fixed clock would otherwise stay set for the tests that follow.
  void TearDown() override { clear_test_clock(); }
  static std::filesystem::path file() { return app_home_dir() / "create_history.json"; }
  // The stream is a temporary, so the file is closed and complete when this statement ends.
  static void write(const std::string& text) { std::ofstream(file()) << text; }
  // Text that can't be parsed becomes null, so the comparison fails with a message.
  static Json read_back() { return json_parse(read_file(file()).content).value_or(Json()); }
};

// The earlier status returns only if it is a string other than "sending"; otherwise the entry goes
// back to "started". The marks "prev_status", "unknown" and "interrupted" are removed.
TEST(CreateHistoryEntry, EarlierStatusComesBack) {
  struct Case {
    const char* entry;
    const char* after;
  } cases[] = {
      {R"({"id":"a","status":"sent-unknown","prev_status":"brand-sent","unknown":true,"interrupted":1})",
       R"({"id":"a","status":"brand-sent"})"},
      {R"({"id":"a","status":"sent-unknown","prev_status":"started"})", R"({"id":"a","status":"started"})"},
      {R"({"id":"a","status":"sending","prev_status":"sending"})", R"({"id":"a","status":"started"})"},
      {R"({"id":"a","status":"sending","prev_status":7})", R"({"id":"a","status":"started"})"},
      {R"({"id":"a","status":"sending"})", R"({"id":"a","status":"started"})"},
  };
  for (const auto& c : cases) {
    Json entry = *json_parse(c.entry);
    restore_prev_status(entry);
    EXPECT_EQ(json_write(entry), c.after) << c.entry;
  }
}

// Only the first entry with the id is settled; the second "job" stays "sending". Other entries and
// members outside the list survive the rewrite.
TEST_F(CreateHistory, AnEntryIsSettledAsNotSentAndTheRestStays) {
  // The clock is set in milliseconds, while "not_sent_at" is stored in seconds: 1'750'000'000'000
  // becomes 1750000000.
  set_test_clock_ms(1'750'000'000'000);
  write(R"({"entries":[{"id":"x","status":"done"},)"
        R"({"id":"job","status":"sent-unknown","prev_status":"sending","unknown":true},)"
        R"({"id":"job","status":"sending"}],"other":1})");
  ASSERT_TRUE(resolve_create_not_sent("job"));
  EXPECT_EQ(json_write(read_back()),
            R"({"entries":[{"id":"x","status":"done"},{"id":"job","status":"started","not_sent_at":1750000000},)"
            R"({"id":"job","status":"sending"}],"other":1})");
}

// A missing file, an id that isn't there and "entries" that is no list all count as a missing
// entry. Text cut off in the middle gets its own error.
TEST_F(CreateHistory, NothingToSettleWritesNothing) {
  struct Case {
    const char* file;  // nullptr: no file
    std::string error;
  } cases[] = {
      {nullptr, std::string(kCreateEntryMissingText)},
      {R"({"entries":[{"id":"other","status":"sending"},{"id":5}]})", std::string(kCreateEntryMissingText)},
      {R"({"entries":{"id":"job"}})", std::string(kCreateEntryMissingText)},
      {R"({"entries":[{"id":"job")", std::string(kUnreadableNotSaved)},
  };
  for (const auto& c : cases) {
    // Removes the file of the case before, or the case without a file would find it.
    std::filesystem::remove(file());
    if (c.file) write(c.file);
    auto r = resolve_create_not_sent("job");
    ASSERT_FALSE(r) << (c.file ? c.file : "no file");
    EXPECT_EQ(r.error(), c.error);
    if (c.file) {
      // The bytes must be untouched, above all those of the unreadable file, which may still hold
      // entries.
      EXPECT_EQ(read_file(file()).content, c.file);
    } else {
      EXPECT_FALSE(std::filesystem::exists(file()));
    }
  }
}

}  // namespace
}  // namespace qs::assets
