// Issues of unknown outcome: the rule that settles them, and the record
// file in the data home (marks, clears, the damaged and unreadable file).
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "assets/issue_unknown.h"
#include "base/json.h"
#include "support/data_home_test.h"

namespace qs::assets {
namespace {

// Base time in seconds for records and clock; the cases write their times as offsets from it.
constexpr std::int64_t kAt = 1'700'000'000;

// Builds one wallet transaction for the rule to judge. "timereceived" is 0, so "time" alone
// decides unless a test sets it.
Json entry(const char* name, const char* type, Json confirmations, std::int64_t time, bool abandoned = false) {
  Json e{{"asset_name", name}, {"asset_type", type}, {"abandoned", abandoned}};
  // A null leaves the member out, which gives the case of missing confirmations.
  if (!confirmations.is_null()) e["confirmations"] = confirmations;
  e["time"] = time;
  e["timereceived"] = 0;
  return e;
}

// A record being sent in this run answers "sending", whatever the transactions say. Otherwise a
// matching transaction from at most 600 seconds before the record means "landed", and an older
// unconfirmed one means "pending". With neither, the answer is "unknown" until 3600 seconds have
// passed, then "gave-up". Without a record, only an unconfirmed match matters.
TEST(IssueUnknownOutcome, RuleTable) {
  const Json rec_unknown{{"name", "GEM"}, {"kind", "root"}, {"probe", "GEM"}, {"state", "unknown"}, {"at", kAt}};
  const Json rec_sending{{"name", "GEM"}, {"kind", "root"}, {"probe", "GEM"}, {"state", "sending"}, {"at", kAt}};
  // A time that is no whole number counts as 0, so even a transaction at second 1 is late enough
  // to land.
  const Json rec_odd_at{{"name", "GEM"}, {"state", "unknown"}, {"at", 1.5}};
  struct Case {
    std::string what;
    // Null means that there is no record for the name.
    const Json* record;
    // True while this run is itself sending the name. It matters only together with the state
    // "sending", which after a restart is treated like "unknown".
    bool sending;
    // Spelt Json::array: a braced Json of one Json is that Json to clang
    // and a list of it to GCC.
    Json txs;
    std::string kind;
    std::int64_t now;
    std::string outcome;
  } cases[] = {
      {"no record, nothing", nullptr, false, Json::array(), "root", kAt, "none"},
      {"no record, unconfirmed", nullptr, false, Json::array({entry("GEM", "new_asset", 0, 0)}), "root", kAt,
       "pending"},
      {"no record, confirmed", nullptr, false, Json::array({entry("GEM", "new_asset", 3, 0)}), "root", kAt, "none"},
      {"no record, confirmations missing", nullptr, false, Json::array({entry("GEM", "new_asset", nullptr, 0)}), "root",
       kAt, "pending"},
      {"sending in this run", &rec_sending, true, Json::array({entry("GEM", "new_asset", 5, kAt)}), "root", kAt,
       "sending"},
      {"sending after a restart", &rec_sending, false, Json::array(), "root", kAt + 60, "unknown"},
      {"unknown flag ignores sending", &rec_unknown, true, Json::array(), "root", kAt + 60, "unknown"},
      {"600 s before counts", &rec_unknown, false, Json::array({entry("GEM", "new_asset", 1, kAt - 600)}), "root", kAt,
       "landed"},
      {"601 s before does not", &rec_unknown, false, Json::array({entry("GEM", "new_asset", 1, kAt - 601)}), "root",
       kAt, "unknown"},
      {"unconfirmed recent lands", &rec_unknown, false, Json::array({entry("GEM", "new_asset", 0, kAt + 5)}), "root",
       kAt + 7200, "landed"},
      {"unconfirmed too early, late", &rec_unknown, false, Json::array({entry("GEM", "new_asset", 0, kAt - 1800)}),
       "root", kAt + 7200, "pending"},
      {"3599 s", &rec_unknown, false, Json::array(), "root", kAt + 3599, "unknown"},
      {"3600 s, nothing", &rec_unknown, false, Json::array(), "root", kAt + 3600, "gave-up"},
      {"3600 s, unconfirmed old", &rec_unknown, false, Json::array({entry("GEM", "new_asset", 0, kAt - 5000)}), "root",
       kAt + 3600, "pending"},
      {"at in the future", &rec_unknown, false, Json::array(), "root", kAt - 10000, "unknown"},
      {"abandoned never counts", &rec_unknown, false, Json::array({entry("GEM", "new_asset", 0, kAt, true)}), "root",
       kAt + 3600, "gave-up"},
      {"conflicted neither lands nor waits", &rec_unknown, false, Json::array({entry("GEM", "new_asset", -2, kAt)}),
       "root", kAt + 3600, "gave-up"},
      {"reissue wants reissue_asset", &rec_unknown, false, Json::array({entry("GEM", "new_asset", 1, kAt)}), "reissue",
       kAt + 3600, "gave-up"},
      {"reissue lands", &rec_unknown, false, Json::array({entry("GEM", "reissue_asset", 1, kAt)}), "reissue", kAt,
       "landed"},
      {"root ignores reissue_asset", &rec_unknown, false, Json::array({entry("GEM", "reissue_asset", 1, kAt)}), "bulk",
       kAt, "unknown"},
      {"probe exact bytes", &rec_unknown, false, Json::array({entry("gem", "new_asset", 1, kAt)}), "root", kAt,
       "unknown"},
      {"odd at counts as 0", &rec_odd_at, false, Json::array({entry("GEM", "new_asset", 1, 1)}), "root", kAt, "landed"},
      {"not a list", &rec_unknown, false, Json::object(), "root", kAt + 3600, "gave-up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The probe is "GEM" in all cases, so the entry named "gem" shows that case is significant
    // here.
    EXPECT_EQ(issue_unknown_outcome(c.record, c.sending, c.txs, "GEM", c.kind, c.now), c.outcome);
  }
}

TEST(IssueUnknownOutcome, TimeIsTheLaterOfTimeAndTimeReceived) {
  const Json rec{{"state", "unknown"}, {"at", kAt}};
  Json e = entry("GEM", "new_asset", 1, kAt - 5000);
  // By "time" alone the transaction is 5000 seconds early, far outside the 600 allowed. The
  // receiving time brings it back in, and it lands.
  e["timereceived"] = kAt;
  EXPECT_EQ(issue_unknown_outcome(&rec, false, Json::array({e}), "GEM", "root", kAt), "landed");
}

// Runs each test on a record file in its own data home, with a clock that the test moves by hand.
class IssueUnknownFile : public test::DataHomeTest {
 protected:
  void SetUp() override {
    // The clock reads the member at each call, so changing now_ in the middle of a test takes
    // effect at once.
    set_issue_unknown_clock_for_tests([this] { return now_; });
    // The names being sent live for the process: start each test without.
    for (const char* n : {"GEM", "ORE", "N0", "N1", "N2"}) (void)issue_unknown_clear(n);
    // Done after the clears, so that tests which expect no file start without one.
    std::filesystem::remove(path("issue_unknown.json"));
  }
  // The clock function holds a pointer to this fixture, so it must go before the fixture does.
  void TearDown() override { set_issue_unknown_clock_for_tests(nullptr); }
  // Needs a file that exists and parses; a test without one must not call it.
  Json records() { return *json_parse(content("issue_unknown.json")); }
  std::int64_t now_ = kAt;
};

// Follows one name through three marks. "unknown" after "sending" keeps the first time, so the
// waiting period runs from the sending. A new "sending" starts a new attempt: it replaces the
// kind, the probe and the time, and there is still one record.
TEST_F(IssueUnknownFile, MarksKeepOneRecordPerNameAndTheFirstTime) {
  ASSERT_TRUE(issue_unknown_mark("  GEM ", "root", std::nullopt, "sending"));
  // True only while the name is being sent; the "unknown" mark below ends that, though the record
  // stays.
  EXPECT_TRUE(issue_name_marked("GEM"));
  EXPECT_EQ(content("issue_unknown.json"), R"([
  {
    "name": "GEM",
    "kind": "root",
    "probe": "GEM",
    "state": "sending",
    "at": 1700000000
  }
])");
  now_ += 600;
  // A probe of blanks is accepted, unlike one with a space inside, which is refused.
  ASSERT_TRUE(issue_unknown_mark("GEM", "root", std::string("  "), "unknown"));
  EXPECT_FALSE(issue_name_marked("GEM"));
  EXPECT_EQ(records()[0]["at"], kAt);
  EXPECT_EQ(records()[0]["state"], "unknown");
  ASSERT_TRUE(issue_unknown_mark("GEM", "sub", std::string(" GEM/X "), "sending"));
  EXPECT_EQ(records().size(), 1u);
  // The second "sending" takes the time now, kAt + 600, even though a record of the name was
  // there.
  EXPECT_EQ(records()[0]["at"], kAt + 600);
  EXPECT_EQ(records()[0]["probe"], "GEM/X");
  // "unknown" without an earlier record takes the time now.
  ASSERT_TRUE(issue_unknown_mark("ORE", "reissue", std::nullopt, "unknown"));
  EXPECT_EQ(records()[1]["at"], kAt + 600);
  // The file may be read and written by its owner and by nobody else.
  EXPECT_EQ(std::filesystem::status(path("issue_unknown.json")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Bad arguments are refused before anything is written. The kind is checked before the state, as
// "Root" with "bogus" gives the text for the kind, and kinds must match in case. A bad probe gets
// the same text as a bad name.
TEST_F(IssueUnknownFile, RefusalsComeBeforeTheFile) {
  struct Case {
    std::string name, kind, state;
    std::optional<std::string> probe;
    std::string_view text;
  } cases[] = {
      {"GE M", "root", "sending", std::nullopt, "자산 이름을 확인해 주세요."},
      {std::string(65, 'A'), "root", "sending", std::nullopt, "자산 이름을 확인해 주세요."},
      {"GEM", "Root", "bogus", std::nullopt, kIssueKindText},
      {"GEM", "root", "landed", std::nullopt, kIssueStateText},
      {"GEM", "root", "sending", std::string("A B"), "자산 이름을 확인해 주세요."},
  };
  for (const Case& c : cases) {
    Status s = issue_unknown_mark(c.name, c.kind, c.probe, c.state);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), c.text);
  }
  // None of the refused marks may have created the file.
  EXPECT_FALSE(exists("issue_unknown.json"));
  // 64 letters are the longest name that passes; the case above has 65.
  EXPECT_TRUE(issue_unknown_mark(std::string(64, 'A'), "root", std::nullopt, "sending"));
  // SetUp does not clear this name, so without this it would stay marked as being sent for the
  // rest of the process.
  EXPECT_TRUE(issue_unknown_clear(std::string(64, 'A')));
}

// The marks run from N0 to N50, which is 51 names. The last one pushes out the oldest, N0, and the
// order of arrival is kept.
TEST_F(IssueUnknownFile, FiftyRecordsAtMost) {
  for (int i = 0; i < 51; ++i)
    ASSERT_TRUE(issue_unknown_mark("N" + std::to_string(i), "root", std::nullopt, "unknown"));
  const Json list = records();
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list.front()["name"], "N1");
  EXPECT_EQ(list.back()["name"], "N50");
}

// Damaged means readable but no JSON list: a single object, plain text or bytes that aren't UTF-8.
// The file is moved aside under a name with the clock's seconds, its bytes unchanged, so nothing
// is lost.
TEST_F(IssueUnknownFile, DamagedFileIsSetAsideAndStartsFresh) {
  for (const char* damaged : {R"({"name":"GEM"})", "not json", "\xff\xfe"}) {
    SCOPED_TRACE(damaged);
    put("issue_unknown.json", damaged);
    EXPECT_EQ(issue_unknown_load_for_tests(), Json::array());
    EXPECT_EQ(content("issue_unknown.corrupt-1700000000.json"), damaged);
    EXPECT_FALSE(exists("issue_unknown.json"));
    // The same damage again, now met by a mark: it must not fail, but write a new list with its
    // one record.
    put("issue_unknown.json", damaged);
    ASSERT_TRUE(issue_unknown_mark("ORE", "root", std::nullopt, "unknown"));
    EXPECT_EQ(records().size(), 1u);
    // The clock stands still, so the next round would use the same name; removing the file keeps
    // the rounds apart.
    std::filesystem::remove(path("issue_unknown.corrupt-1700000000.json"));
  }
}

// Unlike a damaged file, one that can't be read may still hold good records. Marks and clears
// therefore fail and leave it in place, while a plain load answers an empty list.
TEST_F(IssueUnknownFile, UnreadableFileStopsMarksAndClearsAndReadsEmpty) {
  // A folder in the file's place: it exists, and reading it fails.
  std::filesystem::create_directory(path("issue_unknown.json"));
  // Both calls are made, in this order, before the loop body runs for the first time.
  for (Status s : {issue_unknown_mark("GEM", "root", std::nullopt, "sending"), issue_unknown_clear("GEM")}) {
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), kIssueRecordWriteText);
  }
  // A mark that could not be recorded must not leave the name as being sent.
  EXPECT_FALSE(issue_name_marked("GEM"));
  EXPECT_TRUE(std::filesystem::is_directory(path("issue_unknown.json")));
  EXPECT_EQ(issue_unknown_load_for_tests(), Json::array());
  // Nothing was set aside, since failing to read is not taken as damage.
  EXPECT_EQ(count_named("issue_unknown.corrupt-"), 0);
  std::filesystem::remove(path("issue_unknown.json"));
}

TEST_F(IssueUnknownFile, ClearsDropTheRecordAndWriteOnlyWhenOneWent) {
  ASSERT_TRUE(issue_unknown_mark("GEM", "root", std::nullopt, "sending"));
  ASSERT_TRUE(issue_unknown_mark("ORE", "root", std::nullopt, "unknown"));
  // The time of the last write serves to show that clearing a name without a record doesn't
  // rewrite the file.
  const auto before = std::filesystem::last_write_time(path("issue_unknown.json"));
  // Clearing a name that has no record is a success, not an error.
  ASSERT_TRUE(issue_unknown_clear("NONE"));
  EXPECT_EQ(std::filesystem::last_write_time(path("issue_unknown.json")), before);
  ASSERT_TRUE(issue_unknown_clear(" GEM "));
  EXPECT_FALSE(issue_name_marked("GEM"));
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0]["name"], "ORE");
  // Clears check the name as marks do, so a space inside is refused.
  EXPECT_FALSE(issue_unknown_clear("G M"));
}

// Each mark reads the list, adds to it and writes it back, so marks that overlapped would lose
// records.
TEST_F(IssueUnknownFile, ConcurrentMarksAllLand) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(issue_unknown_mark("C" + std::to_string(t) + "_" + std::to_string(i), "unique", std::nullopt,
                                       "unknown"));
    });
  for (auto& th : threads) th.join();
  // 8 threads with 5 names each make 40 records, below the limit of 50, so a smaller number can
  // only mean a lost mark.
  EXPECT_EQ(records().size(), 40u);
  // No file with the pending prefix may be left once all marks are done.
  EXPECT_EQ(count_named("issue_unknown.pending-"), 0);
}

// A lost reissue holds back the next one until it is settled or the owner
// clears it; a record that cannot be read holds it back too.
TEST_F(IssueUnknownFile, LostReissueRecordHoldsTheNextBack) {
  // The refusal, or none: a lost reissue that is not holding the next back.
  auto refusal = [](const std::string& asset) -> std::optional<std::string> {
    LostReissue lost = reissue_unknown_settle(asset);
    // Nothing here can show that a reissue went through, so "landed" would be wrong in every call.
    EXPECT_NE(lost.state, LostReissue::State::landed);
    if (lost.state == LostReissue::State::none) return std::nullopt;
    return lost.text;
  };
  // SetUp removes only the file for issues; this one is separate.
  std::filesystem::remove(path("reissue_unknown.json"));
  EXPECT_EQ(refusal("GEM"), std::nullopt);
  // The amount is stored in coins, 250'000'000 sats as 2.5. The check below compares parsed
  // values, so the layout of this file is not fixed.
  ASSERT_TRUE(reissue_unknown_note_for_tests("GEM", Amount::from_sats(250'000'000)));
  EXPECT_EQ(*json_parse(content("reissue_unknown.json")),
            *json_parse(R"([{"asset":"GEM","amount":2.5,"at":1700000000}])"));
  // No node here: the record cannot be settled.
  EXPECT_EQ(refusal("GEM"), std::string(kReissueStillCheckingText));
  // The hold is per asset: the record for GEM doesn't stop ORE.
  EXPECT_EQ(refusal("ORE"), std::nullopt);
  ASSERT_TRUE(reissue_unknown_clear("GEM"));
  EXPECT_EQ(refusal("GEM"), std::nullopt);
  std::filesystem::remove(path("reissue_unknown.json"));
  std::filesystem::create_directory(path("reissue_unknown.json"));
  // With a folder in its place the file can't show whether a reissue was lost, so the next one is
  // refused even though the record was cleared.
  EXPECT_EQ(refusal("GEM"), std::string(kIssueRecordWriteText));
  // A note that can't be written reports failure and doesn't pass silently.
  EXPECT_FALSE(reissue_unknown_note_for_tests("GEM", Amount::from_sats(Amount::kPerRvn)));
  std::filesystem::remove(path("reissue_unknown.json"));
}

}  // namespace
}  // namespace qs::assets
