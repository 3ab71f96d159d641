#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "members/ticket_views.h"

namespace qs::members {
namespace {

Json ticket(const char* text) {
  auto v = json_parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return *v;
}

struct ViewCase {
  const char* what;
  int64_t now;
  bool valid;
  std::string why;
  int64_t left_days;
};

TEST(TicketValidity, DayBoundariesInUtc) {
  const Json t = ticket(R"({"code":"ABCD2345","from":20260101,"until":20260110})");
  const std::vector<ViewCase> cases = {
      {"last second of the last day", 1768089599, true, "", 1},
      {"first second after it", 1768089600, false, "기간이 지난 표입니다", 0},
      {"the hour before the first day", 1767222000, false, "아직 시작 안 한 표입니다", 11},
      // 09:00 of 11 January in Korea is still 10 January in UTC.
      {"a new day in Korea, not in UTC", 1768089600 - 9 * 3600, true, "", 1},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Json v = ticket_validity(t, c.now);
    EXPECT_EQ(v["valid"], c.valid);
    EXPECT_EQ(v["why"], c.why);
    EXPECT_EQ(v["left_days"], c.left_days);
    EXPECT_EQ(v["used_today"], 0);
  }
}

TEST(TicketValidity, LeftDaysCountCalendarDays) {
  // 28 February of a leap year to 1 March: 28, 29 and 1.
  const Json v = ticket_validity(ticket(R"({"from":20240201,"until":20240301})"), 1709121600);
  EXPECT_EQ(v["left_days"], 3);
  EXPECT_EQ(v["valid"], true);
}

TEST(TicketValidity, MissingDatesAndTodaysVisits) {
  const int64_t now = 1768059000;  // 2026-01-10 15:30 UTC
  // No `until`: expired. No `from`: started.
  const Json no_until = ticket_validity(ticket(R"({"from":20260101})"), now);
  EXPECT_EQ(no_until["valid"], false);
  EXPECT_EQ(no_until["why"], "기간이 지난 표입니다");
  EXPECT_EQ(no_until["left_days"], 0);
  const Json no_from = ticket_validity(ticket(R"({"until":20260110,"from":"20260101"})"), now);
  EXPECT_EQ(no_from["valid"], true);

  // Only whole numbers on today's UTC date count.
  const Json visits = ticket_validity(
      ticket(R"({"from":20260101,"until":20260131,"visits":[1.5,"1768059000",1768003199,1768003200,1768060000,)"
             R"(18446744073709551615,-5]})"),
      now);
  EXPECT_EQ(visits["used_today"], 2);
  EXPECT_EQ(ticket_validity(ticket(R"({"until":20260131,"visits":5})"), now)["used_today"], 0);
}

TEST(TicketValidity, ViewKeepsTheTicketsMembersInPlace) {
  const Json stored = ticket(R"({"code":"C","valid":false,"order":"o1","from":20260101,"until":20260110,"extra":[1]})");
  const Json v = ticket_validity(stored, 1768059000);
  EXPECT_EQ(json_write(v),
            R"({"code":"C","valid":true,"order":"o1","from":20260101,"until":20260110,"extra":[1],)"
            R"("why":"","left_days":1,"used_today":0})");
  EXPECT_EQ(json_write(stored), R"({"code":"C","valid":false,"order":"o1","from":20260101,"until":20260110,"extra":[1]})")
      << "the stored ticket is not changed";
  // A book element that is not an object is its own view.
  EXPECT_EQ(ticket_validity(Json("x"), 1768059000), Json("x"));
  EXPECT_EQ(ticket_validity(Json(), 1768059000), Json());
}

TEST(TicketsOfOrder, ExactOrderTextInBookOrder) {
  const std::vector<Json> book = {
      ticket(R"({"code":"A","order":"o1","from":20260101,"until":20260110})"),
      ticket(R"({"code":"B","order":"O1","from":20260101,"until":20260110})"),
      ticket(R"({"code":"C","order":"o1","promoted":true,"from":20260101,"until":20260105})"),
      ticket(R"({"code":"D","order":1})"),
      Json("o1"),
      ticket(R"({"code":"E","order":"o1 "})"),
  };
  const auto views = collect_for_order(book, "o1", 1768059000);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0]["code"], "A");
  EXPECT_EQ(views[0]["valid"], true);
  EXPECT_EQ(views[1]["code"], "C");
  EXPECT_EQ(views[1]["why"], "기간이 지난 표입니다");
  EXPECT_TRUE(collect_for_order(book, "none", 1768059000).empty());
  EXPECT_TRUE(collect_for_order({}, "o1", 1768059000).empty());
}

}  // namespace
}  // namespace qs::members
