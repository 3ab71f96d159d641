/*
 * Checks opening hours worked out from a shop profile, a Unix time and a zone offset in minutes.
 * parse_clock_time turns a clock text into minutes after midnight, and order_hours_status answers
 * with JSON whose why member names the rule that decided. Hours are keyed by weekday number with 1
 * for Monday and 5 for Friday. The status tests compare the whole JSON text, so wording and member
 * order are fixed too.
 */
#include <gtest/gtest.h>

#include "base/json.h"
#include "shop/order_hours.h"
#include "support/json_text.h"

namespace qs::shop {
namespace {

using test::parse;

// 2024-01-05 was a Friday; local times below are in Korea (+540).
constexpr std::int64_t kFriday0000Kst = 1704380400;
// Minutes east of UTC, while the times themselves are in seconds.
constexpr std::int64_t kKst = 540;
// Gives the Unix time of a Korean wall clock reading, counted from that Friday: at(1, 1, 30) is
// Saturday 01:30 and day offset 3 is Monday. Days can be a flat 86400 seconds because the offset
// is fixed.
std::int64_t at(int day_offset, int hour, int minute) {
  return kFriday0000Kst + day_offset * 86400 + hour * 3600 + minute * 60;
}

std::string status(const char* profile, std::int64_t now, std::int64_t offset = kKst) {
  return json_write(order_hours_status(parse(profile), now, offset));
}

TEST(OrderHours, ClockTexts) {
  struct Case {
    const char* text;
    int minute;  // -1: invalid
  };
  // Each side of a single colon is trimmed and read as a number with an optional sign, so 9:5 is 9
  // * 60 + 5 = 545. Hours end at 23, which makes 24:00 invalid. The hour in -0:30 is still 0 and
  // passes, while -1 does not. The twenty-digit hour is refused instead of wrapping round.
  const Case cases[] = {{"09:05", 545}, {"9:5", 545}, {" 09 : 05 ", 545}, {"+9:05", 545}, {"0:00", 0},
                        {"23:59", 1439}, {"24:00", -1},  {"0930", -1},      {"09:00:00", -1}, {"-1:00", -1},
                        {"9:60", -1},    {":30", -1},    {"9:", -1},        {"+:30", -1},     {"++9:00", -1},
                        {"+-9:00", -1},  {"-0:30", 30},  {"99999999999999999999:00", -1}};
  for (const auto& c : cases) {
    auto m = parse_clock_time(c.text);
    if (c.minute < 0)
      EXPECT_FALSE(m) << c.text;
    else
      EXPECT_EQ(m, c.minute) << c.text;
  }
}

TEST(OrderHours, UnicodeSpacesAroundClockNumbersAreTrimmed) {
  EXPECT_EQ(parse_clock_time("\u00a09:\u300005"), 545);
}

TEST(OrderHours, ClosedNowAndNoHours) {
  struct Case {
    const char* profile;
    const char* answer;
  };
  // The closed_now switch must be the JSON value true; the text "true" is ignored. A blank note
  // gives way to the standard wording, but any other note is told with its spaces. No hours at all
  // means open, whereas hours with no readable entry mean closed, as with a close of 24:00;
  // midnight has to be written 00:00.
  const Case cases[] = {
      {"{}", R"({"open":true,"why":"no_hours","say":""})"},
      {"[1,2]", R"({"open":true,"why":"no_hours","say":""})"},
      {R"({"hours":{}})", R"({"open":true,"why":"no_hours","say":""})"},
      {R"({"hours":[]})", R"({"open":true,"why":"no_hours","say":""})"},
      {R"({"closed_now":true})", R"({"open":false,"why":"closed_now","say":"지금은 주문을 받지 않습니다"})"},
      {R"({"closed_now":true,"closed_note":"   "})",
       R"({"open":false,"why":"closed_now","say":"지금은 주문을 받지 않습니다"})"},
      {R"({"closed_now":true,"closed_note":" 휴가 중 "})", R"({"open":false,"why":"closed_now","say":" 휴가 중 "})"},
      {R"({"closed_now":"true","hours":{}})", R"({"open":true,"why":"no_hours","say":""})"},
      {R"({"hours":{"1":{"open":"0900","close":"18:00"}}})",
       R"({"open":false,"why":"closed","say":"영업시간이 정해져 있지 않습니다"})"},
      {R"({"hours":{"1":{"open":"09:00","close":"24:00"}}})",
       R"({"open":false,"why":"closed","say":"영업시간이 정해져 있지 않습니다"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(status(c.profile, at(0, 12, 0)), c.answer) << c.profile;
}

TEST(OrderHours, OvernightFriday) {
  // A close earlier than the open falls on the next day, so the Friday hours run until Saturday
  // 02:00.
  const char* shop = R"({"hours":{"5":{"open":"22:00","close":"02:00"},"1":{"open":"10:00","close":"11:00"}}})";
  struct Case {
    std::int64_t now;
    const char* answer;
  };
  // At 01:30 on Saturday the hours of Friday still decide, hence overnight. The closing minute
  // itself is already closed. From Saturday the Monday opening is two days off and told by
  // weekday; from Sunday it is told as tomorrow.
  const Case cases[] = {
      {at(0, 23, 0), R"({"open":true,"why":"hours","say":"02:00에 닫습니다","closes":"02:00"})"},
      {at(1, 1, 30), R"({"open":true,"why":"overnight","say":"오늘 02:00에 닫습니다","closes":"02:00","on":"today"})"},
      {at(1, 2, 0), R"({"open":false,"why":"closed","say":"월요일 10:00에 엽니다","opens":"10:00","on":"mon"})"},
      {at(0, 21, 0), R"({"open":false,"why":"before_open","say":"오늘 22:00에 엽니다","opens":"22:00","on":"today"})"},
      {at(2, 20, 0), R"({"open":false,"why":"closed","say":"내일 10:00에 엽니다","opens":"10:00","on":"tomorrow"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(status(shop, c.now), c.answer) << c.now;
}

TEST(OrderHours, FullDayAndMidnightClose) {
  std::string every_day = R"({"hours":{)";
  for (int d = 0; d < 7; ++d) every_day += (d ? "," : "") + std::string("\"") + std::to_string(d) + R"(":{"open":"09:00","close":"09:00"})";
  every_day += "}}";
  // Equal open and close times last a full day. At 09:00 a new span has begun, while a minute
  // earlier the one from the day before is still running, so only the reason and the wording
  // differ.
  EXPECT_EQ(status(every_day.c_str(), at(0, 9, 0)),
            R"({"open":true,"why":"hours","say":"09:00에 닫습니다","closes":"09:00"})");
  EXPECT_EQ(status(every_day.c_str(), at(0, 8, 59)),
            R"({"open":true,"why":"overnight","say":"오늘 09:00에 닫습니다","closes":"09:00","on":"today"})");

  const char* evening = R"({"hours":{"5":{"open":"18:00","close":"00:00"}}})";
  EXPECT_EQ(status(evening, at(0, 23, 59)), R"({"open":true,"why":"hours","say":"00:00에 닫습니다","closes":"00:00"})");
  // Midnight belongs to the next day, so the shop is closed at Saturday 00:00 and the next opening
  // is the following Friday.
  EXPECT_EQ(status(evening, at(1, 0, 0)),
            R"({"open":false,"why":"closed","say":"금요일 18:00에 엽니다","opens":"18:00","on":"fri"})");
}

// A day of 00:00 to 00:00 is open all of it: never "closes at 00:00".
TEST(OrderHours, AWholeDayIsToldAsOne) {
  std::string week = R"({"hours":{)";
  for (int d = 0; d < 7; ++d)
    week += (d ? "," : "") + std::string("\"") + std::to_string(d) + R"(":{"open":"00:00","close":"00:00"})";
  week += "}}";
  // When each day joins on to the next there is no closing time to tell, so the answer has no
  // closes member, even at 00:00 where one span ends and another starts.
  for (const auto& [day, hour] : {std::pair{0, 0}, std::pair{0, 12}, std::pair{3, 23}})
    EXPECT_EQ(status(week.c_str(), at(day, hour, 0)), R"({"open":true,"why":"hours","say":"24시간 주문을 받습니다"})")
        << day << " " << hour;
  // Friday whole, Saturday from 10:00: Friday ends at midnight.
  const char* friday = R"({"hours":{"5":{"open":"00:00","close":"00:00"},"6":{"open":"10:00","close":"20:00"}}})";
  // Saturday does not carry on from midnight, so an end is told, as 24:00 in the text but still
  // without a closes member.
  EXPECT_EQ(status(friday, at(0, 15, 0)), R"({"open":true,"why":"hours","say":"오늘 24:00에 닫습니다"})");
  EXPECT_EQ(status(friday, at(1, 9, 0)),
            R"({"open":false,"why":"before_open","say":"오늘 10:00에 엽니다","opens":"10:00","on":"today"})");
}

TEST(OrderHours, NextOpeningOnlyMonday) {
  // With a single opening day the search has to come round to the same weekday: on Monday at
  // 20:00, after closing, the answer is the Monday seven days later.
  const char* shop = R"({"hours":{"1":{"open":"09:00","close":"18:00"}}})";
  // Friday at(0) + 3 days = Monday.
  EXPECT_EQ(status(shop, at(3, 20, 0)),
            R"({"open":false,"why":"closed","say":"월요일 09:00에 엽니다","opens":"09:00","on":"mon"})");
  EXPECT_EQ(status(shop, at(2, 20, 0)),
            R"({"open":false,"why":"closed","say":"내일 09:00에 엽니다","opens":"09:00","on":"tomorrow"})");
  EXPECT_EQ(status(shop, at(4, 12, 0)),
            R"({"open":false,"why":"closed","say":"월요일 09:00에 엽니다","opens":"09:00","on":"mon"})");
  // The reason is before_open only while today's own opening is still ahead.
  EXPECT_EQ(status(shop, at(3, 8, 0)),
            R"({"open":false,"why":"before_open","say":"오늘 09:00에 엽니다","opens":"09:00","on":"today"})");
  EXPECT_EQ(status(shop, at(3, 17, 59)), R"({"open":true,"why":"hours","say":"18:00에 닫습니다","closes":"18:00"})");
}

TEST(OrderHours, EpochAndOffsets) {
  // Unix 0 at +540 is Thursday 09:00; -1 at UTC is Wednesday 23:59.
  EXPECT_EQ(status(R"({"hours":{"4":{"open":"09:00","close":"09:01"}}})", 0),
            R"({"open":true,"why":"hours","say":"09:01에 닫습니다","closes":"09:01"})");
  // Times before 1970 need division that rounds down. Plain integer division puts -1 in day 0, a
  // Thursday; rounding down gives day -1, the Wednesday, with 86399 seconds gone.
  EXPECT_EQ(status(R"({"hours":{"3":{"open":"23:59","close":"23:58"}}})", -1, 0),
            R"({"open":true,"why":"hours","say":"23:58에 닫습니다","closes":"23:58"})");
  // A minute earlier the clock reads 23:58, and Tuesday has no hours that could still be running.
  EXPECT_EQ(status(R"({"hours":{"3":{"open":"23:59","close":"23:58"}}})", -61, 0),
            R"({"open":false,"why":"before_open","say":"오늘 23:59에 엽니다","opens":"23:59","on":"today"})");
  // Far from 1970 and negative offsets still give a weekday.
  EXPECT_EQ(status(R"({"hours":{"4":{"open":"00:00","close":"00:00"}}})", -86400LL * 7 * 100000, 0),
            R"({"open":true,"why":"hours","say":"오늘 24:00에 닫습니다"})");
  // At -60 minutes Unix 0 is Wednesday 23:00, so the Thursday opening counts as tomorrow.
  EXPECT_EQ(status(R"({"hours":{"4":{"open":"00:00","close":"01:00"}}})", 0, -60),
            R"({"open":false,"why":"closed","say":"내일 00:00에 엽니다","opens":"00:00","on":"tomorrow"})");
}

}  // namespace
}  // namespace qs::shop
