/*
 * Checks how the member commands read and rewrite passes.json, the book they share, and its .bak
 * copy. A test seeds the book as raw text or builds it through member_save, then runs commands by
 * name and compares both the answer and the file. Raw seeding allows records with unknown keys or
 * a broken layout. The last test sends check-ins from several threads to one book.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "base/json.h"
#include "members/member_book.h"
#include "members/members_commands.h"
#include "support/data_home_test.h"

namespace qs::members {
namespace {

using qs::test::parse;

constexpr const char* kUnreadable = "회원 장부를 읽지 못했습니다.";

// The consent pair is needed: a save that brings in new personal data without it is answered with
// CONSENT_REQUIRED.
Json member_args(const std::string& asset, const std::string& name, int64_t now) {
  return Json{{"asset", asset}, {"name", name},     {"phone", ""},      {"kind", "period"},
              {"expires", 20991231}, {"visitsTotal", 0}, {"note", ""}, {"nowUnix", now},
              {"consent", true},     {"consentVersion", "member-privacy-v4"}};
}

class MemberBook : public qs::test::DataHomeTest {
 protected:
  void SetUp() override { ASSERT_TRUE(shell_.problems().empty()); }
  InvokeAnswer run(std::string_view command, const Json& payload) { return shell_.run_json(command, payload); }
  // ASSERT_FALSE returns from this helper, not from the test that called it, so the test goes on
  // after a failed save.
  void save_member(const std::string& asset, const std::string& name, int64_t now) {
    const InvokeAnswer a = run("member_save", member_args(asset, name, now));
    ASSERT_FALSE(a.is_error()) << a.error;
  }
  // Keeps the order of the answer, which the sorting test relies on. EXPECT is used since ASSERT
  // does not compile in a function that returns a value.
  std::vector<std::string> listed_assets() {
    std::vector<std::string> out;
    const InvokeAnswer a = run("list_members", Json{{"nowUnix", 0}});
    EXPECT_FALSE(a.is_error()) << a.error;
    for (const Json& m : a.value["members"]) out.push_back(m["asset"]);
    return out;
  }
  qs::test::SubsystemShell shell_{members_subsystem()};
};

TEST_F(MemberBook, FirstSaveMakesNoBackupAndEachSaveKeepsThePreviousBook) {
  // No book exists yet, which reads as an empty list. 1735689600 is 2025-01-01 00:00 UTC, hence
  // today 20250101.
  EXPECT_EQ(json_write(run("list_members", Json{{"nowUnix", 1735689600}}).value), R"({"members":[],"today":20250101})");
  save_member("SHOP/M#AAAA", " 민지 ", 100);
  EXPECT_TRUE(exists("passes.json"));
  EXPECT_FALSE(exists("passes.json.bak"));
  const std::string first = content("passes.json");
  save_member("SHOP/M#BBBB", "Bo", 200);
  // The backup is the book as it stood before this save, so it holds the first member and not the
  // second.
  EXPECT_EQ(content("passes.json.bak"), first);
  EXPECT_FALSE(exists("passes.json.tmp"));
  EXPECT_EQ(parse(first)["passes"][0]["name"], "민지");

  // Removing refreshes the backup so the removed member leaves it too.
  ASSERT_FALSE(run("remove_member", Json{{"asset", "SHOP/M#AAAA"}}).is_error());
  EXPECT_EQ(content("passes.json.bak"), content("passes.json"));
  EXPECT_EQ(content("passes.json.bak").find("민지"), std::string::npos);
}

// The book read last is kept with its text; a file changed by anyone else,
// even to a text of the same length, is read anew.
TEST_F(MemberBook, ABookChangedOnDiskIsReadAnewEvenAtTheSameLength) {
  save_member("SHOP/M#AAAA", "Ann", 100);
  EXPECT_EQ(listed_assets(), std::vector<std::string>{"SHOP/M#AAAA"});
  std::string text = content("passes.json");
  const size_t at = text.find("SHOP/M#AAAA");
  ASSERT_NE(at, std::string::npos);
  // Both names have 11 characters, so the file keeps its size and a size check alone would miss
  // the change.
  text.replace(at, 11, "SHOP/M#ZZZZ");
  put("passes.json", text);
  EXPECT_EQ(listed_assets(), std::vector<std::string>{"SHOP/M#ZZZZ"});
  put("passes.json", "{not json");
  // A broken book lists as empty instead of failing, and the copy read before must not be served
  // in its place.
  EXPECT_EQ(run("list_members", Json{{"nowUnix", 0}}).value["members"], Json::array());
}

TEST_F(MemberBook, PrettyFormIsByteForByte) {
  // What Python's json.dumps(doc, indent=2, ensure_ascii=False) writes.
  put("passes.json", R"({"passes":[{"asset":"A","x":"\u001f\"\\ 한","e":[],"o":{},"n":-5}],"drop":1})");
  // A save rewrites the whole book, so record A goes through the writer although only B is new.
  save_member("B", "b", 7);
  const std::string text = content("passes.json");
  const std::string first_record =
      "{\n  \"passes\": [\n    {\n      \"asset\": \"A\",\n      \"x\": \"\\u001f\\\"\\\\ 한\",\n"
      "      \"e\": [],\n      \"o\": {},\n      \"n\": -5\n    },\n";
  EXPECT_EQ(text.substr(0, first_record.size()), first_record);
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(text.find("drop"), std::string::npos);  // other top-level keys go at the next write
}

TEST_F(MemberBook, UnreadableBookIsNeverWrittenOver) {
  // In turn: cut-off JSON, an array as the root, passes as an object, no passes at all, and bytes
  // that are not UTF-8.
  const std::vector<std::string> broken = {"{", "[]", R"({"passes":{}})", R"({"other":[]})", "\xff\xfe"};
  for (const std::string& text : broken) {
    put("passes.json", text);
    EXPECT_TRUE(listed_assets().empty()) << text;
    EXPECT_EQ(run("member_save", member_args("A", "a", 1)).error, kUnreadable) << text;
    EXPECT_EQ(run("remove_member", Json{{"asset", "A"}}).error, kUnreadable) << text;
    EXPECT_EQ(run("member_groups_set", Json{{"groups", Json::array({"VIP"})}}).error, kUnreadable) << text;
    // Operations that change a record they find answer their own not-found text.
    EXPECT_EQ(run("check_in", Json{{"asset", "A"}, {"nowUnix", 1}}).error, "등록되지 않은 회원입니다.");
    EXPECT_EQ(run("member_memo_add", Json{{"asset", "A"}, {"text", "x"}, {"nowUnix", 1}}).error,
              "NOT_MEMBER: 회원이 아닌 표입니다.");
    EXPECT_EQ(content("passes.json"), text);
    EXPECT_FALSE(exists("passes.json.bak"));
    // The group list is refused along with the book, so a new list never stands beside members
    // that could not be updated.
    EXPECT_FALSE(exists("member_groups.json"));
  }
  std::filesystem::remove(path("passes.json"));
  std::filesystem::create_directory(path("passes.json"));  // exists, cannot be read as a file
  EXPECT_EQ(run("member_save", member_args("A", "a", 1)).error, kUnreadable);
}

TEST_F(MemberBook, UpsertKeepsHistoryDropsUnknownKeysAndMovesToTheEnd) {
  put("passes.json", R"({"passes":[
    {"asset":"A","name":"a","visits_used":2.5,"frozen_at":20250101,"issued":11,"visits":[1,2],
     "memos":"odd","extra":{"consent_at":5,"consent_version":"member-privacy-v4","k":1},
     "groups":["VIP",3],"mystery":true,"redacted":false},
    "not a record",
    {"asset":"B","name":"b","unknown":{"kept":1}},
    {"asset":"A","name":"dup"}]})");
  // Both records of A go and one is appended, so four entries become three. History comes from the
  // first A: issued stays 11, and frozen_at and visits survive. The visits_used of 2.5 is not a
  // whole number and becomes 0, and the group 3 is dropped because it is not text.
  save_member("A", "  새 이름\u3000", 500);
  const Json passes = parse(content("passes.json"))["passes"];
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_EQ(passes[0], "not a record");
  EXPECT_EQ(passes[1]["unknown"]["kept"], 1);  // an unknown key of an untouched record survives
  EXPECT_EQ(json_write(passes[2]),
            R"({"asset":"A","name":"새 이름","phone":"","kind":"period","expires":20991231,"visits_total":0,)"
            R"("visits_used":0,"frozen_at":20250101,"note":"","extra":{"consent_at":5,)"
            R"("consent_version":"member-privacy-v4","k":1},"visits":[1,2],"memos":"odd","groups":["VIP"],)"
            R"("issued":11,"updated":500})");
}

TEST_F(MemberBook, ResavingARedactedMemberClearsTheMarkAndTheGroups) {
  put("passes.json",
      R"({"passes":[{"asset":"A","name":"","groups":["VIP"],"redacted":true,"redacted_at":9}]})");
  save_member("A", "다시", 10);
  const Json a = parse(content("passes.json"))["passes"][0];
  EXPECT_FALSE(a.contains("redacted"));
  EXPECT_FALSE(a.contains("redacted_at"));
  EXPECT_EQ(a["groups"], Json::array());
  // U+3000 counts as a blank, so this name is empty after trimming.
  EXPECT_EQ(run("member_save", member_args("A", " \u3000 ", 11)).error, "이름이 필요합니다.");
}

TEST_F(MemberBook, ListIsNewestFirstAndStable) {
  put("passes.json", R"({"passes":[{"asset":"none"},{"asset":"a","updated":100},{"asset":"c","updated":300},
    {"asset":"b","updated":200},{"asset":"b2","updated":200}]})");
  // b and b2 share 200 and keep their file order; the record without updated sorts last.
  EXPECT_EQ(listed_assets(), (std::vector<std::string>{"c", "b", "b2", "a", "none"}));
}

TEST_F(MemberBook, SixteenCheckInsOfOnePunchMemberLoseNoVisit) {
  // A total of 100 leaves room for 16 visits, so no check-in is refused for lack of them.
  put("passes.json", R"({"passes":[{"asset":"P","kind":"punch","visits_total":100,"visits_used":0}]})");
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([this, i] {
      const InvokeAnswer a = run("check_in", Json{{"asset", "P"}, {"nowUnix", 1000 + i}});
      EXPECT_FALSE(a.is_error()) << a.error;
    });
  for (auto& t : threads) t.join();
  const Json p = parse(content("passes.json"))["passes"][0];
  // If two check-ins read the same book before either wrote it, one visit would be lost and both
  // counts would fall below 16.
  EXPECT_EQ(p["visits_used"], 16);
  EXPECT_EQ(p["visits"].size(), 16u);
}

}  // namespace
}  // namespace qs::members
