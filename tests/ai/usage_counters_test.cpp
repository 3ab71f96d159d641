/*
 * Loads usage counters from small JSON files in a temporary folder and checks which texts are
 * accepted, which are refused and what state each leaves behind. The load tests work on states of
 * their own, while the last test uses the process-wide counters, which take their folder from an
 * environment variable at first use. Comparing through write_record checks the four saved members
 * in one step.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ai/usage_counters.h"
#include "base/record_write.h"
#include "support/temp_dir.h"

namespace qs::ai {
namespace {

// The stream is a temporary, so the text is flushed and the file closed before put returns, and a
// load can follow at once. Opening truncates, so a second call replaces the former content.
void put(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(AiUsageRecord, WrittenInMemberOrder) {
  AiUsage u{86'400, 3, 200, 90'000};
  EXPECT_EQ(write_record(u), R"({"day":86400,"customer":3,"owner":200,"last_customer":90000})");
}

TEST(AiUsageLoad, MissingFileGivesFreshCounters) {
  test::TempDir dir;
  const AiUsageState s = load_ai_usage(dir / "ai-usage.json");
  EXPECT_FALSE(s.storage_failed);
  EXPECT_EQ(s.path, dir / "ai-usage.json");
  EXPECT_EQ(write_record(s.usage), R"({"day":0,"customer":0,"owner":0,"last_customer":0})");
  EXPECT_EQ(s.customer_in_flight + s.owner_in_flight, 0u);
}

TEST(AiUsageLoad, SoundRecordsAreTaken) {
  test::TempDir dir;
  const auto path = dir / "ai-usage.json";
  // A count of 200 is the highest accepted, since 201 is refused below. The second text has its
  // keys in another order and spaces around it; both differences vanish when the record is written
  // back.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"day":1728000,"customer":200,"owner":0,"last_customer":1728005})",
       R"({"day":1728000,"customer":200,"owner":0,"last_customer":1728005})"},
      {R"( {"last_customer":0,"owner":7,"customer":1,"day":0} )", R"({"day":0,"customer":1,"owner":7,"last_customer":0})"},
  };
  for (const auto& [text, written] : cases) {
    put(path, text);
    const AiUsageState s = load_ai_usage(path);
    EXPECT_FALSE(s.storage_failed) << text;
    EXPECT_EQ(write_record(s.usage), written) << text;
  }
}

TEST(AiUsageLoad, UnsoundFilesStopAiUse) {
  test::TempDir dir;
  const auto path = dir / "ai-usage.json";
  // Fills the all-zero record up to exactly 1,024 bytes. The last refused case has one more space
  // inside its literal, so the same padding brings it to 1,025.
  const std::string pad(1'024 - std::string(R"({"day":0,"customer":0,"owner":0,"last_customer":0})").size(), ' ');
  const std::vector<std::string> cases = {
      R"({"day":86401,"customer":0,"owner":0,"last_customer":0})",   // off the day grid
      R"({"day":-86400,"customer":0,"owner":0,"last_customer":0})",  // negative day
      R"({"day":0,"customer":0,"owner":201,"last_customer":0})",
      R"({"day":0,"customer":201,"owner":0,"last_customer":0})",
      R"({"day":0,"customer":0,"owner":0,"last_customer":-1})",
      R"({"day":0,"customer":0,"owner":0})",                              // a member missing
      R"({"day":0,"customer":0,"owner":0,"last_customer":0,"extra":1})",  // unknown key
      R"({"day":0,"customer":-1,"owner":0,"last_customer":0})",
      R"({"day":0,"customer":4294967296,"owner":0,"last_customer":0})",
      R"({"day":0.0,"customer":0,"owner":0,"last_customer":0})",
      "not json",
      "",
      R"({"day":0,"customer":0,"owner":0,"last_customer":0} )" + pad,  // 1,025 bytes
  };
  for (const std::string& text : cases) {
    put(path, text);
    const AiUsageState s = load_ai_usage(path);
    // The counters are zero after a refusal just as after a fresh start, so this flag alone tells
    // the two apart.
    EXPECT_TRUE(s.storage_failed) << text;
    EXPECT_EQ(write_record(s.usage), R"({"day":0,"customer":0,"owner":0,"last_customer":0})") << text;
  }
  // Exactly 1,024 bytes is still read.
  put(path, R"({"day":0,"customer":0,"owner":0,"last_customer":0})" + pad);
  EXPECT_FALSE(load_ai_usage(path).storage_failed);
}

TEST(AiUsageLoad, UnreadableFileStopsAiUse) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "ai-usage.json");  // exists, cannot be read as a file
  EXPECT_TRUE(load_ai_usage(dir / "ai-usage.json").storage_failed);
}

TEST(AiUsageCountersCell, ReadOnceFromTheDataFolderAndShared) {
  test::TempDir dir;
  ::setenv("QUORN_DOROD_HOME", dir.path().c_str(), 1);
  put(dir / "ai-usage.json", R"({"day":172800,"customer":5,"owner":6,"last_customer":172801})");

  AiUsageCounters& first = ai_usage_counters();
  {
    // This guard must end with the inner block: std::mutex is not recursive, and the same object
    // is locked again below.
    std::lock_guard<std::mutex> hold(first.lock);
    EXPECT_EQ(first.state.path, dir / "ai-usage.json");
    EXPECT_FALSE(first.state.storage_failed);
    EXPECT_EQ(first.state.usage.customer, 5u);
    // The in-flight count is not part of the file, so finding 1 again below shows that the state
    // was kept, not rebuilt.
    first.state.owner_in_flight = 1;
  }
  // The file is not read again: later uses see the same counters.
  put(dir / "ai-usage.json", "broken");
  AiUsageCounters& again = ai_usage_counters();
  EXPECT_EQ(&again, &first);
  std::lock_guard<std::mutex> hold(again.lock);
  EXPECT_FALSE(again.state.storage_failed);
  EXPECT_EQ(again.state.owner_in_flight, 1u);
  ::unsetenv("QUORN_DOROD_HOME");
}

}  // namespace
}  // namespace qs::ai
