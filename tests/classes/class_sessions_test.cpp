/*
 * Runs the class booking commands end to end: a JSON payload goes through the subsystem shell, and
 * the tests check the answer or error text and often sessions.json as well. A session holds booked
 * and waiting lists; booking adds to one of them, and cancelling can move someone from waiting to
 * booked. Commands within a test build on the file left by the earlier ones, so their order
 * matters. The seat check adds up people, while the taken and left figures in the view count
 * entries, and several tests depend on that difference.
 */
#include "classes/class_sessions.h"

#include "classes/classes_commands.h"
#include "support/data_home_test.h"
#include "support/failing_opens.h"

namespace qs::classes {
namespace {

using qs::test::parse;

class ClassSessions : public qs::test::DataHomeTest {
 protected:
  // Stops a test before its first command if the shell could not set up the subsystem cleanly.
  void SetUp() override { ASSERT_TRUE(shell_.problems().empty()); }
  InvokeAnswer run(std::string_view command, const Json& payload) { return shell_.run_json(command, payload); }
  // Title and place are padded with spaces so that the answers show the trimming. The time 100 set
  // here comes back as the session's updated value.
  Json save(const std::string& id, int64_t seats, const std::string& starts = "2026-08-25T19:30", double price = 12000) {
    return Json{{"id", id},       {"title", " 도자기 "}, {"starts", starts},   {"minutes", 90},
                {"seats", seats}, {"price", price},    {"currency", "KRW"}, {"place", " 2층 "},
                {"note", ""},     {"nowUnix", 100}};
  }
  // The phone is padded for the same reason, and 200 ends up as the entry's at value.
  Json book(const std::string& id, const std::string& name, int64_t people) {
    return Json{{"id", id}, {"name", name}, {"phone", " 010 "}, {"people", people}, {"nowUnix", 200}};
  }
  std::string file() const { return content("sessions.json"); }
  qs::test::SubsystemShell shell_{classes_subsystem()};
};

TEST_F(ClassSessions, NoFile) {
  EXPECT_EQ(json_write(run("session_list", Json::object()).value), R"({"sessions":[]})");
  EXPECT_EQ(run("session_book", book("a", "민지", 1)).error, "없는 회차입니다.");
  EXPECT_EQ(run("session_cancel", Json{{"id", "a"}, {"name", "민지"}, {"nowUnix", 1}}).error, "없는 회차입니다.");
  // Removing an unknown id is no error, unlike booking or cancelling one.
  EXPECT_TRUE(run("session_remove", Json{{"id", "a"}}).value.is_null());
  // The file exists by now although no session was ever saved.
  EXPECT_EQ(file(), "{\n  \"sessions\": []\n}");
}

TEST_F(ClassSessions, SaveChecksAndTheView) {
  // Spaces alone count as no name, because the check looks at the trimmed title.
  Json blank = save("a", 3);
  blank["title"] = "   ";
  EXPECT_EQ(run("session_save", blank).error, "이름이 필요합니다.");
  EXPECT_EQ(run("session_save", save("a", 0)).error, "자리는 1개 이상이어야 합니다.");
  // Replaces the helper's floating-point price with an integer; the answer must still write it as
  // 12000.0.
  Json integer_price = save("a", 1);
  integer_price["price"] = 12000;
  const InvokeAnswer saved = run("session_save", integer_price);
  ASSERT_FALSE(saved.is_error()) << saved.error;
  // Stored fields come first, then the figures worked out for the view, from taken to free.
  // Comparing the text pins that order and the number forms.
  EXPECT_EQ(json_write(saved.value),
            R"({"id":"a","title":"도자기","starts":"2026-08-25T19:30","minutes":90,"seats":1,"price":12000.0,)"
            R"("currency":"KRW","place":"2층","note":"","booked":[],"waiting":[],"updated":100,)"
            R"("taken":0,"left":1,"waiting_count":0,"full":false,"free":false})");
  EXPECT_EQ(run("session_save", save("b", 1, "x", -5)).value["free"], true);
  // A missing field is refused while the arguments are decoded, and the message names the key.
  EXPECT_TRUE(run("session_save", Json{{"id", "c"}}).error.find("`title`") != std::string::npos);
}

TEST_F(ClassSessions, EditKeepsBookingsAndMovesToTheEnd) {
  ASSERT_FALSE(run("session_save", save("late", 5, "2026-09-01T10:00")).is_error());
  ASSERT_FALSE(run("session_save", save("early", 5, "2026-08-01T10:00")).is_error());
  ASSERT_FALSE(run("session_book", book("late", "민지", 2)).is_error());
  // Saves an existing id again. The booking survives, seats drop to 1, and the session goes to the
  // end of the file, behind "early".
  ASSERT_FALSE(run("session_save", save("late", 1, "2026-09-01T10:00")).is_error());
  const Json doc = parse(file());
  EXPECT_EQ(doc["sessions"][0]["id"], "early");
  EXPECT_EQ(doc["sessions"][1]["booked"][0]["name"], "민지");
  EXPECT_EQ(doc["sessions"][1]["seats"], 1);
  const Json listed = run("session_list", Json::object()).value;
  EXPECT_EQ(listed["sessions"][0]["id"], "early");
  // One entry against one seat leaves 0, even though that entry stands for two people.
  EXPECT_EQ(listed["sessions"][1]["full"], true);
  EXPECT_EQ(listed["sessions"][1]["left"], 0);
}

TEST_F(ClassSessions, SeatTestCountsPeopleWhileTheViewCountsEntries) {
  ASSERT_FALSE(run("session_save", save("a", 3)).is_error());
  EXPECT_EQ(run("session_book", book("a", "가", 2)).value["waitlisted"], false);
  EXPECT_EQ(run("session_book", book("a", "나", 1)).value["waitlisted"], false);
  // 2 + 1 people already fill the 3 seats, so one more goes to the waiting list.
  const Json third = run("session_book", book("a", "다", 1)).value;
  EXPECT_EQ(third["waitlisted"], true);
  EXPECT_EQ(third["message"], "자리가 찼습니다. 대기자로 올려 두었고, 자리가 나면 순서대로 연락드립니다.");
  // Two entries against three seats: the view shows one left and not full, although the booking
  // just made had to wait.
  EXPECT_EQ(third["session"]["taken"], 2);
  EXPECT_EQ(third["session"]["left"], 1);
  EXPECT_EQ(third["session"]["full"], false);
  EXPECT_EQ(third["session"]["waiting_count"], 1);
  EXPECT_EQ(run("session_book", book("a", "  ", 1)).error, "이름이 필요합니다.");
}

TEST_F(ClassSessions, PartyOfZeroCountsAsOne) {
  ASSERT_FALSE(run("session_save", save("a", 2)).is_error());
  ASSERT_FALSE(run("session_book", book("a", "가", 2)).is_error());
  // Zero people is raised to 1 before the seat check: 2 + 1 exceeds 2, so the party waits. Left at
  // 0, it would have fitted.
  const Json r = run("session_book", book("a", "나", 0)).value;
  EXPECT_EQ(r["waitlisted"], true);
  EXPECT_EQ(r["session"]["waiting"][0]["people"], 1);
  EXPECT_EQ(json_write(r["session"]["waiting"][0]), R"({"name":"나","phone":"010","people":1,"at":200})");
}

TEST_F(ClassSessions, CancelRemovesEveryEntryOfTheNameAndMovesOneUp) {
  ASSERT_FALSE(run("session_save", save("a", 10)).is_error());
  for (const auto& [n, p] : std::vector<std::pair<std::string, int64_t>>{{"민지", 2}, {"민지", 2}, {"수아", 4}, {"하준", 4}, {"서연", 1}, {"도윤", 3}})
    ASSERT_FALSE(run("session_book", book("a", n, p)).is_error());
  // 하준 (4) and 도윤 (3) wait; 서연 (1) still fitted.
  const Json r = run("session_cancel", Json{{"id", "a"}, {"name", " 민지 "}, {"nowUnix", 300}}).value;
  EXPECT_EQ(r["message"], "취소했습니다. 대기 1번 하준님이 자동으로 들어갔습니다 — 연락해 주세요.");
  // The promoted entry keeps its original booking time; 300 goes to the session's updated field
  // alone.
  EXPECT_EQ(json_write(r["promoted"]), R"({"name":"하준","phone":"010","people":4,"at":200})");
  std::vector<std::string> booked;
  for (const Json& e : r["session"]["booked"]) booked.push_back(e["name"]);
  // The promoted name joins at the end of the booked list and does not take the freed place.
  EXPECT_EQ(booked, (std::vector<std::string>{"수아", "서연", "하준"}));
  EXPECT_EQ(r["session"]["waiting_count"], 1);
  EXPECT_EQ(r["session"]["updated"], 300);
}

TEST_F(ClassSessions, CancelRefusals) {
  ASSERT_FALSE(run("session_save", save("a", 1)).is_error());
  ASSERT_FALSE(run("session_book", book("a", "Minji", 1)).is_error());
  ASSERT_FALSE(run("session_book", book("a", "Sua", 1)).is_error());
  const std::string before = file();
  // Sua is only waiting, and a cancellation looks among the booked entries. The next attempt shows
  // that names match by exact case. Both refusals must leave the file untouched.
  EXPECT_EQ(run("session_cancel", Json{{"id", "a"}, {"name", "Sua"}, {"nowUnix", 1}}).error,
            "그 이름으로 예약된 것이 없습니다.");
  EXPECT_EQ(run("session_cancel", Json{{"id", "a"}, {"name", "minji"}, {"nowUnix", 1}}).error,
            "그 이름으로 예약된 것이 없습니다.");
  EXPECT_EQ(file(), before);
  const Json r = run("session_cancel", Json{{"id", "a"}, {"name", "Minji"}, {"nowUnix", 1}}).value;
  EXPECT_EQ(r["message"], "취소했습니다. 대기 1번 Sua님이 자동으로 들어갔습니다 — 연락해 주세요.");
  // Works now because the previous cancellation moved Sua into the booked list. With nobody left
  // waiting, promoted is null and the message is the short one.
  const Json last = run("session_cancel", Json{{"id", "a"}, {"name", "Sua"}, {"nowUnix", 1}}).value;
  EXPECT_EQ(last["message"], "취소했습니다.");
  EXPECT_TRUE(last["promoted"].is_null());
}

TEST_F(ClassSessions, DamagedFileReadsEmptyAndIsKeptAside) {
  put("sessions.json", "{\"sessions\":[{");
  EXPECT_EQ(json_write(run("session_list", Json::object()).value), R"({"sessions":[]})");
  // The damaged file does not block a save: it is kept under a .bad- name and a new file starts
  // with this one session.
  ASSERT_FALSE(run("session_save", save("a", 1)).is_error());
  EXPECT_EQ(parse(file())["sessions"].size(), 1u);
  EXPECT_EQ(count_named("sessions.json.bad-"), 1);
}

// A sessions file that cannot be opened is refused with the system's
// reason, never written over or moved aside; the save lands once it opens.
TEST_F(ClassSessions, AFileThatCannotBeOpenedIsRefusedNotReplaced) {
  ASSERT_FALSE(run("session_save", save("a", 3)).is_error());
  // Snapshots the data folder, so a stray temporary or set-aside file would show up as well as a
  // changed sessions file.
  const auto before = files();
  {
    // Opens of sessions.json fail with EMFILE while this object lives. The inner scope ends it
    // before the second save, which has to succeed.
    qs::test::FailingOpens full({"sessions.json"});
    EXPECT_EQ(run("session_save", save("b", 2)).error, "저장하지 못했습니다: " + os_error_text(EMFILE));
    EXPECT_EQ(files(), before);
  }
  ASSERT_FALSE(run("session_save", save("b", 2)).is_error());
  EXPECT_EQ(parse(file())["sessions"].size(), 2u);
}

}  // namespace
}  // namespace qs::classes
