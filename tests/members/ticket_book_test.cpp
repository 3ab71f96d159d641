#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/json.h"
#include "base/text_filters.h"
#include "members/members_commands.h"
#include "members/ticket_book.h"
#include "support/data_home_test.h"

namespace qs::members {
namespace {

using qs::test::parse;

constexpr int64_t kJan1 = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr int64_t kDay = 86'400;

Json menu() {
  return parse(R"([{"name":"월 이용권","pass_months":1},{"name":"10일권","pass_days":10},
                   {"name":"커피","price":3000},{"name":"이상한","pass_months":-3,"pass_days":0}])");
}
// The lines as the paid-order pass gives them: a kept quote's items read
// the one way kept lines are read.
shop::OrderLines lines(const char* text) { return shop::stored_order_lines(parse(text)); }

class TicketBook : public qs::test::DataHomeTest {
 protected:
  void SetUp() override { ASSERT_TRUE(shell_.problems().empty()); }
  void TearDown() override { fail_ticket_saves_for_tests(false); }
  std::string answer(std::string_view command, const Json& payload) {
    const InvokeAnswer a = shell_.run_json(command, payload);
    return a.is_error() ? a.error : json_write(a.value);
  }
  Json stored() const { return parse(content("tickets.json"))["tickets"]; }
  std::vector<Json> issue(std::string_view order, const char* order_lines, int64_t now) {
    auto r = issue_tickets_for_order(order, lines(order_lines), menu(), now);
    EXPECT_TRUE(r.ok()) << r.message();
    return r ? *r : std::vector<Json>{};
  }
  qs::test::SubsystemShell shell_{members_subsystem()};
};

TEST_F(TicketBook, QuantitiesAndDurations) {
  struct Case {
    const char* lines;
    size_t tickets;
  };
  const std::vector<Case> cases = {
      {R"([{"name":"월 이용권","qty":3}])", 3},
      {R"([{"name":"월 이용권","qty":2.7}])", 0},  // not a whole quantity: not a line
      {R"([{"name":"월 이용권","qty":0.5}])", 0},
      {R"([{"name":"월 이용권","qty":0}])", 0},
      {R"([{"name":"월 이용권","qty":-4}])", 0},
      {R"([{"name":"월 이용권","qty":"3"}])", 0},
      {R"([{"name":"월 이용권"}])", 1},  // a kept line without qty is one
      {R"([{"name":"커피","qty":2},{"name":"없는 메뉴","qty":1},{"name":"이상한","qty":1},{"name":"10일권","qty":1}])", 1},
      {R"({"name":"월 이용권","qty":1})", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string order = "o" + std::to_string(n++);
    EXPECT_EQ(issue(order, c.lines, kJan1).size(), c.tickets) << c.lines;
  }
  EXPECT_EQ(issue("big", R"([{"name":"10일권","qty":5000}])", kJan1).size(), 999u);
  auto none = issue_tickets_for_order("m", lines(R"([{"name":"월 이용권","qty":1}])"), parse("{}"), kJan1);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  const std::vector<Json> month = issue("jan31", R"([{"name":"월 이용권","qty":1},{"name":"10일권","qty":1}])",
                                        kJan1 + 30 * kDay);
  ASSERT_EQ(month.size(), 2u);
  EXPECT_EQ(json_write(month[0]).substr(json_write(month[0]).find("\"item\"")),
            R"("item":"월 이용권","months":1,"days":0,"order":"jan31","issued":1769817600,"from":20260131,)"
            R"("until":20260227,"visits":[]})");
  EXPECT_EQ(month[1]["until"], 20260209);
}

TEST_F(TicketBook, CodesComeFromTheAlphabetAndAreUnique) {
  std::set<std::string> codes;
  for (const Json& t : issue("many", R"([{"name":"10일권","qty":999}])", kJan1)) {
    const std::string code = t["code"];
    ASSERT_EQ(code.size(), 8u);
    for (char c : code) EXPECT_NE(kCodeAlphabet.find(c), std::string_view::npos) << code;
    codes.insert(code);
  }
  EXPECT_EQ(codes.size(), 999u);
}

TEST_F(TicketBook, IssuedOnceForGood) {
  const std::vector<Json> first = issue("A", R"([{"name":"월 이용권","qty":2}])", kJan1);
  ASSERT_EQ(first.size(), 2u);
  const std::string book = content("tickets.json");
  EXPECT_EQ(issue("A", R"([{"name":"월 이용권","qty":2}])", kJan1 + 5), first);
  EXPECT_EQ(content("tickets.json"), book);
  EXPECT_EQ(content("tickets-issued.json"), "[\n  \"A\"\n]");

  // 2026-04-01 drops tickets that ended 90 days before (2026-01-01), keeps
  // 2026-01-02 and a ticket without `until`; A's tickets end 2026-01-31.
  put("tickets.json", R"({"tickets":[{"code":"OLD","until":20260101},{"code":"KEEP","until":20260102},{"code":"NOUNTIL"}]})");
  const int64_t apr1 = 1775001600;
  ASSERT_EQ(issue("B", R"([{"name":"10일권","qty":1}])", apr1).size(), 1u);
  std::vector<std::string> left;
  for (const Json& t : stored()) left.push_back(t["code"]);
  EXPECT_EQ(left.size(), 3u);
  EXPECT_EQ(left[0], "KEEP");
  EXPECT_EQ(left[1], "NOUNTIL");
  // A's tickets are gone from the book, yet A never gets tickets again.
  EXPECT_TRUE(issue("A", R"([{"name":"월 이용권","qty":2}])", apr1 + 100 * kDay).empty());
}

TEST_F(TicketBook, AFailedSaveShowsNothingAndTheNextCallIssues) {
  fail_ticket_saves_for_tests(true);
  auto failed = issue_tickets_for_order("A", lines(R"([{"name":"월 이용권","qty":1}])"), menu(), kJan1);
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(exists("tickets.json"));
  EXPECT_FALSE(exists("tickets-issued.json"));
  fail_ticket_saves_for_tests(false);
  EXPECT_EQ(issue("A", R"([{"name":"월 이용권","qty":1}])", kJan1).size(), 1u);
}

TEST_F(TicketBook, BookSavedWithoutItsMarkGetsTheMark) {
  // What a crash between the book and the mark leaves behind.
  put("tickets.json", R"({"tickets":[{"code":"AAAAAAAA","order":"A","until":20991231}]})");
  const std::vector<Json> again = issue("A", R"([{"name":"월 이용권","qty":3}])", kJan1);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["code"], "AAAAAAAA");
  EXPECT_EQ(parse(content("tickets-issued.json")), Json::array({"A"}));
}

TEST_F(TicketBook, UnreadableBooksAreNeverWrittenOver) {
  const std::vector<std::string> broken = {"[]", R"({"tickets":{}})", "{", "\xff"};
  for (const std::string& text : broken) {
    put("tickets.json", text);
    EXPECT_FALSE(issue_tickets_for_order("A", lines(R"([{"name":"월 이용권","qty":1}])"), menu(), kJan1).ok());
    EXPECT_EQ(answer("ticket_use", Json{{"code", "X"}, {"nowUnix", kJan1}}), "표 장부 형식이 올바르지 않습니다.");
    EXPECT_EQ(answer("ticket_list", Json{{"nowUnix", kJan1}}), R"({"tickets":[],"count":0})");
    EXPECT_EQ(content("tickets.json"), text);
  }
  std::filesystem::remove(path("tickets.json"));
  std::filesystem::create_directory(path("tickets.json"));
  EXPECT_FALSE(issue_tickets_for_order("A", lines(R"([{"name":"월 이용권","qty":1}])"), menu(), kJan1).ok());
  std::filesystem::remove(path("tickets.json"));
  put("tickets-issued.json", "{}");
  EXPECT_FALSE(issue_tickets_for_order("A", lines(R"([{"name":"월 이용권","qty":1}])"), menu(), kJan1).ok());
  EXPECT_FALSE(exists("tickets.json"));
}

TEST_F(TicketBook, AProcessEndedBetweenTheBookAndTheMark) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    set_issue_pause_for_tests([] { ::_exit(0); });
    (void)issue_tickets_for_order("A", lines(R"([{"name":"월 이용권","qty":2}])"), menu(), kJan1);
    ::_exit(1);  // the pause never came
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const Json saved = stored();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_FALSE(exists("tickets-issued.json"));
  const std::vector<Json> again = issue("A", R"([{"name":"월 이용권","qty":2}])", kJan1 + 60);
  EXPECT_EQ(Json(again), saved);
  EXPECT_EQ(parse(content("tickets-issued.json")), Json::array({"A"}));
}

TEST_F(TicketBook, OneOrderFromTwoThreadsGetsOneSet) {
  std::vector<Json> a, b;
  std::thread t1([&] { a = issue("A", R"([{"name":"월 이용권","qty":2}])", kJan1); });
  std::thread t2([&] { b = issue("A", R"([{"name":"월 이용권","qty":2}])", kJan1); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, b);
  EXPECT_EQ(stored().size(), 2u);
}

TEST_F(TicketBook, UseFindAndListThroughTheCommands) {
  put("tickets.json", R"({"tickets":[
    {"code":"ABCD2345","from":20260101,"until":20260110,"visits":5,"issued":1,"valid":false},
    {"code":"ABCD2345","from":20260101,"until":20260110,"issued":2},
    {"code":"PROMOTED","from":20260101,"until":20261231,"promoted":true,"issued":3},
    {"code":"abcd2345","from":20260101,"until":20260110,"issued":0},
    "not a ticket"]})");
  const int64_t last_second = kJan1 + 10 * kDay - 1;
  const Json used = parse(answer("ticket_use", Json{{"code", " abcd2345 "}, {"nowUnix", last_second}}));
  EXPECT_EQ(json_write(used),
            R"({"code":"ABCD2345","from":20260101,"until":20260110,"visits":[1768089599],"issued":1,"valid":true,)"
            R"("why":"","left_days":1,"used_today":1})");
  EXPECT_EQ(answer("ticket_use", Json{{"code", "ABCD2345"}, {"nowUnix", last_second + 1}}), "기간이 지난 표입니다");
  EXPECT_EQ(answer("ticket_use", Json{{"code", "ABCD2345"}, {"nowUnix", kJan1 - 3600}}), "아직 시작 안 한 표입니다");
  EXPECT_EQ(answer("ticket_use", Json{{"code", "NONE"}, {"nowUnix", kJan1}}), "그런 표가 없습니다.");
  EXPECT_EQ(parse(answer("ticket_find", Json{{"code", "abcd2345"}, {"nowUnix", kJan1 - 3600}}))["left_days"], 11);
  EXPECT_EQ(answer("ticket_find", Json{{"code", "promoted"}, {"nowUnix", kJan1}}), "그런 표가 없습니다.");
  EXPECT_EQ(parse(answer("ticket_use", Json{{"code", "promoted"}, {"nowUnix", kJan1}}))["used_today"], 1);

  const Json list = parse(answer("ticket_list", Json{{"nowUnix", kJan1}}));
  EXPECT_EQ(list["count"], 5);
  EXPECT_EQ(list["tickets"][0]["code"], "PROMOTED");
  EXPECT_EQ(list["tickets"][1]["issued"], 2);
  EXPECT_EQ(list["tickets"][4], "not a ticket");

  Json visits = Json::array();
  for (int i = 0; i < 200; ++i) visits.push_back(i);
  put("tickets.json", json_write(Json{{"tickets", Json::array({Json{{"code", "V"}, {"until", 29991231}, {"visits", visits}}})}}));
  ASSERT_EQ(answer("ticket_use", Json{{"code", "v"}, {"nowUnix", kJan1}}).substr(0, 1), "{");
  const Json kept = stored()[0]["visits"];
  EXPECT_EQ(kept.size(), 200u);
  EXPECT_EQ(kept.front(), 1);
  EXPECT_EQ(kept.back(), kJan1);

  fail_ticket_saves_for_tests(true);
  EXPECT_EQ(answer("ticket_use", Json{{"code", "V"}, {"nowUnix", kJan1}}), "저장하지 못했습니다: 시험용 실패");
}

TEST_F(TicketBook, DecodersRefuseBeforeTheBook) {
  put("tickets.json", R"({"tickets":[{"code":"V","from":20260101,"until":20261231}]})");
  const std::string before = content("tickets.json");
  for (const auto& [command, payload] : std::vector<std::pair<const char*, Json>>{
           {"ticket_use", Json{{"code", "V"}, {"nowUnix", "1767225600"}}},
           {"ticket_use", Json{{"nowUnix", kJan1}}},
           {"ticket_find", Json{{"code", 5}, {"nowUnix", kJan1}}},
           {"ticket_list", Json::object()}}) {
    EXPECT_NE(answer(command, payload).find('`'), std::string::npos) << command << json_write(payload);
  }
  EXPECT_EQ(content("tickets.json"), before);
}

TEST_F(TicketBook, RedactingNames) {
  EXPECT_TRUE(redact_ticket_names({"A"}).ok());
  EXPECT_FALSE(exists("tickets.json"));
  put("tickets.json", R"({"tickets":[{"code":"A","name":"민지"},{"code":"a","name":"x"},{"code":"B"}],"extra":1})");
  const std::string before = content("tickets.json");
  EXPECT_TRUE(redact_ticket_names({"B", "C"}).ok());
  EXPECT_EQ(content("tickets.json"), before);
  EXPECT_TRUE(redact_ticket_names({"A"}).ok());
  const Json doc = parse(content("tickets.json"));
  EXPECT_FALSE(doc["tickets"][0].contains("name"));
  EXPECT_EQ(doc["tickets"][1]["name"], "x");
  EXPECT_EQ(doc["extra"], 1);
  put("tickets.json", "[]");
  EXPECT_EQ(redact_ticket_names({"A"}).message(), "표 장부 형식이 올바르지 않습니다.");
}

}  // namespace
}  // namespace qs::members
