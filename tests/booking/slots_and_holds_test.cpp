/*
 * Tests the path from free time to a paid booking: which starts are offered, how long an order
 * takes, and how a start is held and then marked paid. Offered slots come from three inputs, the
 * opening hours given as a function, the spans already taken and the current time, so those tests
 * need no bookings file. Holds and paid marks go through the file, where a new hold is checked
 * against the entries that still count. Spans are half-open: one may begin at the very second
 * another ends.
 */
#include <atomic>
#include <thread>

#include "booking/booking_slots.h"
#include "booking/bookings_book.h"
#include "booking/reservations.h"
#include "booking_home.h"
#include "records/json_members.h"
#include "support/answer_json.h"
#include "support/failing_opens.h"
#include "support/json_text.h"

namespace qs::booking::test {
namespace {

class SlotsAndHolds : public BookingHome {};

// Open from `open_min` to `close_min` local minutes of every day.
HoursStatus daily_hours(int64_t open_min, int64_t close_min) {
  return [=](const Json&, int64_t at, int64_t tz) {
    // `tz` is in minutes east of UTC: a UTC midnight with tz 540 gives 32400 seconds, which is
    // local minute 540, or 09:00.
    int64_t local = (at + tz * 60) % 86'400;
    // The remainder of a negative number is negative or zero in C++, so a time before 1970 has to
    // be lifted back into the day.
    if (local < 0) local += 86'400;
    const int64_t minute = local / 60;
    // The closing minute itself is shut. Limits of 0 and 1440 are therefore open all day, and 0
    // and 0 never.
    return Json{{"open", minute >= open_min && minute < close_min}, {"why", ""}};
  };
}
const HoursStatus kAlwaysOpen = daily_hours(0, 1440);

template <class... A>
Json slots_json(A&&... a) {
  return qs::test::answer_json(booking_slots(std::forward<A>(a)...));
}

constexpr int64_t kMidnightUtc = 1'800'057'600;  // a UTC midnight (2027-01-15)

std::vector<int64_t> day_slots(const Json& result, size_t day) {
  return result["days"][day]["slots"].get<std::vector<int64_t>>();
}

// The start 1.5 drops its entry, while a missing or non-numeric length falls back to 15. A
// negative length is a whole number and passes through unchanged.
TEST(BookingTimes, WholeStartsOnlyFifteenMinutesUnlessGiven) {
  EXPECT_EQ(booking_times(qs::test::parse_list(
                R"([{"at":100},{"at":200,"minutes":30},{"at":1.5},{"at":300,"minutes":"x"},{"at":5,"minutes":-3}])")),
            (std::vector<std::pair<int64_t, int64_t>>{{100, 15}, {200, 30}, {300, 15}, {5, -3}}));
}

TEST_F(SlotsAndHolds, LengthIsRaisedToFifteenMinutes) {
  for (const auto& [asked, used] : std::vector<std::pair<int64_t, int64_t>>{{10, 15}, {0, 15}, {-5, 15}, {16, 16}})
    EXPECT_EQ(slots_json(Json::object(), nullptr, asked, kMidnightUtc, 0, kAlwaysOpen)["minutes"], used);
}

TEST_F(SlotsAndHolds, FirstStartIsOnTheGridFiveMinutesAhead) {
  const int64_t now = kMidnightUtc + 10 * 3600 + 3 * 60;  // 10:03
  const Json r = slots_json(Json::object(), nullptr, 15, now, 0, kAlwaysOpen);
  ASSERT_EQ(r["days"].size(), 7u);
  EXPECT_EQ(r["days"][0]["day"], kMidnightUtc);
  // 10:03 plus five minutes is 10:08, and the next quarter hour on the grid is 10:15.
  EXPECT_EQ(day_slots(r, 0).front(), kMidnightUtc + 10 * 3600 + 15 * 60);
  // A full open day has 24 * 4 = 96 quarter-hour starts. Day 1 is used because day 0 has already
  // lost its past ones.
  EXPECT_EQ(day_slots(r, 1).size(), 96u);
}

TEST_F(SlotsAndHolds, DaysFollowTheLocalOffset) {
  struct Case {
    int64_t tz;
    int64_t first_day;
  };
  // At 00:30 UTC: UTC+9 is 09:30 the same day (midnight was 15:00 UTC the
  // day before); UTC-5 is 19:30 of the day before.
  for (const Case& c : {Case{540, kMidnightUtc - 9 * 3600}, Case{0, kMidnightUtc}, Case{-300, kMidnightUtc - 86'400 + 5 * 3600}}) {
    const Json r = slots_json(Json::object(), nullptr, 15, kMidnightUtc + 1800, c.tz, kAlwaysOpen);
    // `day` is the UTC second of a local midnight, not a calendar date.
    EXPECT_EQ(r["days"][0]["day"], c.first_day) << c.tz;
    // The offset is fixed for the whole week, so the midnights lie exactly 86400 seconds apart.
    for (size_t d = 1; d < r["days"].size(); ++d)
      EXPECT_EQ(r["days"][d]["day"].get<int64_t>(), c.first_day + static_cast<int64_t>(d) * 86'400) << c.tz;
  }
}

// With 13:00 to 13:30 taken and 30 minutes asked, 12:30 fits because it ends as the taken span
// begins. 12:45, 13:00 and 13:15 overlap it, and 13:30 is free again.
TEST_F(SlotsAndHolds, TakenSpansBlockOverlappingStartsOnly) {
  const int64_t t13 = kMidnightUtc + 86'400 + 13 * 3600;
  const Json taken = parse(R"([{"at":)" + std::to_string(t13) + R"(,"minutes":30},{"at":null},{"at":1.5e9},)" +
                           R"({"at":)" + std::to_string(t13 + 3 * 3600) + "}]");
  const Json r = slots_json(Json::object(), taken, 30, kMidnightUtc, 0, kAlwaysOpen);
  const auto slots = day_slots(r, 1);
  auto has = [&](int64_t t) { return std::find(slots.begin(), slots.end(), t) != slots.end(); };
  EXPECT_TRUE(has(t13 - 1800));
  EXPECT_FALSE(has(t13 - 900));
  EXPECT_FALSE(has(t13));
  EXPECT_FALSE(has(t13 + 900));
  EXPECT_TRUE(has(t13 + 1800));
  // No "minutes": 15 minutes blocked.
  EXPECT_FALSE(has(t13 + 3 * 3600));
  EXPECT_TRUE(has(t13 + 3 * 3600 + 1800));
  // This start comes before the 16:00 booking, but its 30 minutes run from 15:45 to 16:15 and so
  // into it.
  EXPECT_FALSE(has(t13 + 3 * 3600 - 900));
  // A taken list that is not an array blocks nothing. All 96 starts remain even at 30 minutes, so
  // the 23:45 one may run past midnight.
  for (const Json& odd : {Json(nullptr), Json::object()})
    EXPECT_EQ(day_slots(slots_json(Json::object(), odd, 30, kMidnightUtc, 0, kAlwaysOpen), 1).size(), 96u);
}

TEST_F(SlotsAndHolds, LastMinuteMustBeOpenToo) {
  // Open 09:00 to 17:59 local: a 60-minute service starts at 17:00 at the latest.
  const Json r = slots_json(Json::object(), nullptr, 60, kMidnightUtc, 540, daily_hours(9 * 60, 18 * 60));
  const auto slots = day_slots(r, 1);
  const int64_t local_midnight = r["days"][1]["day"];
  EXPECT_EQ(slots.front(), local_midnight + 9 * 3600);
  // From 17:00 the last minute is 17:59, still open; a 17:15 start would need 18:14.
  EXPECT_EQ(slots.back(), local_midnight + 17 * 3600);
  // Quarter hours from 09:00 to 17:00 with both ends counted: 8 * 4 + 1 = 33.
  EXPECT_EQ(slots.size(), 33u);
}

// A day without a free start is left out instead of being listed empty, and without an hours
// function no day is offered at all.
TEST_F(SlotsAndHolds, ClosedWeekOrNoHoursTestGivesNoDays) {
  EXPECT_EQ(json_write(slots_json(Json::object(), nullptr, 15, kMidnightUtc, 0, daily_hours(0, 0))),
            R"({"minutes":15,"days":[]})");
  EXPECT_EQ(json_write(slots_json(Json::object(), nullptr, 15, kMidnightUtc, 0, nullptr)), R"({"minutes":15,"days":[]})");
  // `open` has to be the boolean true; the text "yes" counts as closed.
  const HoursStatus odd = [](const Json&, int64_t, int64_t) { return Json{{"open", "yes"}}; };
  EXPECT_EQ(slots_json(Json::object(), nullptr, 15, kMidnightUtc, 0, odd)["days"].size(), 0u);
}

// Each line adds its quantity times the menu's minutes, and an item with no menu entry, such as
// tea, adds 0. A length of 30.0 is not a whole JSON number and adds 0 too. Negative lengths are
// summed as they are: 2 * -5 + 30 = 20. For a name listed twice the later entry wins, so cut2
// takes 20.
TEST_F(SlotsAndHolds, OrderMinutes) {
  const Json menu = parse(R"([{"name":"cut","minutes":30},{"name":"dye","minutes":30.0},{"name":"wash","minutes":-5},
                             {"name":"cut2","minutes":10},{"name":"cut2","minutes":20},{"minutes":99}])");
  struct Case {
    const char* items;
    int64_t want;
  };
  const Case cases[] = {
      {R"([{"name":"cut","qty":2},{"name":"tea","qty":1}])", 60},
      {R"([{"name":"dye","qty":1}])", 0},
      {R"([{"name":"wash","qty":2},{"name":"cut","qty":1}])", 20},
      {R"([{"name":"cut2","qty":1}])", 20},
      {R"([{"name":"cut","qty":0}])", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(order_minutes(menu, shop::stored_order_lines(parse(c.items))), c.want) << c.items;
  EXPECT_EQ(order_minutes(Json::object(), shop::stored_order_lines(parse(R"([{"name":"cut","qty":1}])"))), 0);
}

TEST_F(SlotsAndHolds, HoldChecksAndOverlaps) {
  const int64_t now = kMidnightUtc, ten = kMidnightUtc + 10 * 3600;
  // Both faults are present here, so the message shows that the length is checked before the past
  // start.
  EXPECT_EQ(booking_hold("R0", now - 1, 0, now, now + 300).message(), "예약 시간이 올바르지 않습니다.");
  EXPECT_EQ(booking_hold("R0", now - 1, 30, now, now + 300).message(), "지난 시각은 예약할 수 없습니다.");
  // The book starts with 10:30 to 11:00 paid, 12:00 to 13:00 on a hold that ends exactly now, and
  // 13:00 paid without a length, which blocks until 13:15.
  put_bookings("[{\"addr\":\"RP\",\"at\":" + std::to_string(ten + 1800) + ",\"minutes\":30,\"state\":\"paid\"}," +
               "{\"addr\":\"RL\",\"at\":" + std::to_string(ten + 7200) + ",\"minutes\":60,\"state\":\"hold\",\"until\":" +
               std::to_string(now) + "}," + "{\"addr\":\"RN\",\"at\":" + std::to_string(ten + 10800) +
               ",\"state\":\"paid\"}]");
  const std::string taken = "방금 다른 분이 그 시간을 잡았습니다. 다른 시간을 골라 주세요.";
  EXPECT_TRUE(booking_hold("RA", ten, 30, now, now + 300));               // ends as the paid one starts
  EXPECT_EQ(booking_hold("RB", ten + 1740, 30, now, now + 300).message(), taken);  // 10:29
  EXPECT_TRUE(booking_hold("RC", ten + 7200, 60, now, now + 300));        // lapsed hold blocks nothing
  EXPECT_EQ(booking_hold("RD", ten + 10800 + 840, 15, now, now + 300).message(), taken);  // no minutes: 15
  EXPECT_TRUE(booking_hold("RE", ten + 10800 + 900, 15, now, now + 300));
  EXPECT_TRUE(booking_hold("RF", now, 15, now, now + 300));  // a start equal to now is allowed
  const Json list = stored()["bookings"];
  // Index 3 follows the three entries put in above: the lapsed hold is ignored but stays in the
  // file, and new holds go to the end.
  EXPECT_EQ(json_write(list[3]), "{\"addr\":\"RA\",\"at\":" + std::to_string(ten) +
                                     ",\"minutes\":30,\"state\":\"hold\",\"made\":" + std::to_string(now) +
                                     ",\"until\":" + std::to_string(now + 300) + "}");
}

// Ninety days are 90 * 86400 = 7776000 seconds. A start exactly that old goes, one a second
// younger stays, and an entry without a start is dropped as well. The clean-up happens as part of
// storing the new hold.
TEST_F(SlotsAndHolds, HoldDropsBookingsNinetyDaysOld) {
  const int64_t now = kMidnightUtc;
  put_bookings("[{\"addr\":\"Rold\",\"at\":" + std::to_string(now - 7'776'000) + ",\"state\":\"paid\"}," +
               "{\"addr\":\"Rkeep\",\"at\":" + std::to_string(now - 7'775'999) + ",\"state\":\"paid\"}," +
               "{\"addr\":\"Rnoat\",\"state\":\"paid\"}]");
  ASSERT_TRUE(booking_hold("RA", now + 3600, 15, now, now + 300));
  std::vector<std::string> left;
  const Json book = stored();
  for (const Json& b : book["bookings"]) left.push_back(std::string(member_text(b, "addr")));
  EXPECT_EQ(left, (std::vector<std::string>{"Rkeep", "RA"}));
}

// The four starts lie one minute apart and last 30 minutes, so they all overlap and one can win.
// Checking for overlap and writing the hold must be a single step; otherwise two threads could
// both find the slot free.
TEST_F(SlotsAndHolds, TwoPhonesHoldingOneSlotOneIsRefused) {
  const int64_t now = kMidnightUtc, at = kMidnightUtc + 3600;
  for (int round = 0; round < 10; ++round) {
    // Without this the hold from the round before would refuse all four.
    std::filesystem::remove(home_.path() / "bookings.json");
    std::atomic<int> held{0}, refused{0};
    std::vector<std::thread> phones;
    for (int p = 0; p < 4; ++p)
      phones.emplace_back([&, p] {
        auto r = booking_hold("R" + std::to_string(p), at + p * 60, 30, now, now + 300);
        (r ? held : refused)++;
      });
    // The counters and the file are final once all threads have ended.
    for (auto& t : phones) t.join();
    EXPECT_EQ(held, 1);
    EXPECT_EQ(refused, 3);
    EXPECT_EQ(stored()["bookings"].size(), 1u);
  }
}

// The first entry of the address is marked, even when a later one is the hold. A missing state is
// added, an existing one is replaced in place, and the other members stay.
TEST_F(SlotsAndHolds, MarkPaidAndFind) {
  put_bookings(R"([{"addr":"RA","at":5},{"addr":"RA","at":6,"state":"hold"},{"addr":"RB","at":7,"state":"hold","x":1}])");
  EXPECT_EQ(json_write(**booking_mark_paid("RA")), R"({"addr":"RA","at":5,"state":"paid"})");
  EXPECT_EQ(json_write(**booking_mark_paid("RB")), R"({"addr":"RB","at":7,"state":"paid","x":1})");
  // An unknown address is not a failure: the call succeeds and holds an empty value, which callers
  // must check separately.
  EXPECT_FALSE(booking_mark_paid("RZ").value());
  EXPECT_EQ(json_write(stored()),
            R"({"bookings":[{"addr":"RA","at":5,"state":"paid"},{"addr":"RA","at":6,"state":"hold"},{"addr":"RB","at":7,"state":"paid","x":1}]})");
  EXPECT_EQ(json_write(*booking_find("RA")), R"({"addr":"RA","at":5,"state":"paid"})");
  EXPECT_FALSE(booking_find("RZ"));
}

// A bookings file that cannot be opened (no descriptor free) is neither
// empty nor damaged: a hold, a paid mark and a cancel are refused with the
// system's reason, nothing is written or moved aside, and each lands once
// the file opens again.
TEST_F(SlotsAndHolds, ABookThatCannotBeOpenedIsRefusedNotReplaced) {
  put_bookings(R"([{"addr":"RA","at":1800000000,"minutes":30,"state":"hold","until":1800000300}])");
  const auto before = files();
  {
    // Opens of this file fail while the object lives, so the closing brace of the block is what
    // makes the book readable again.
    qs::test::FailingOpens full({"bookings.json"});
    EXPECT_EQ(booking_hold("RB", 1800003600, 30, 1800000000, 1800000300).message(),
              "예약을 저장하지 못했습니다: " + os_error_text(EMFILE));
    // Here the outer result itself fails, unlike the empty value given for an unknown address.
    EXPECT_FALSE(booking_mark_paid("RA"));
    EXPECT_FALSE(booking_cancel("RA"));
    EXPECT_EQ(files(), before);
  }
  // The new hold starts an hour after RA's, so no overlap can be the cause if it is refused.
  ASSERT_TRUE(booking_hold("RB", 1800003600, 30, 1800000000, 1800000300));
  ASSERT_TRUE(booking_mark_paid("RA").value());
  EXPECT_EQ(stored()["bookings"].size(), 2u);
  EXPECT_EQ(stored()["bookings"][0]["state"], "paid");
}

}  // namespace
}  // namespace qs::booking::test
