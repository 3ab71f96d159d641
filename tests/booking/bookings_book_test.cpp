/*
 * Checks how the bookings file is read at a given moment and how a cancel changes it. One rule,
 * paid or on a hold that has not run out, decides which entries count, and both the list and the
 * taken slots follow it; the list also cuts off old starts and sorts. The tests write the file's
 * text first and pass the time in as a number, so the results do not depend on the clock.
 */
#include "booking/bookings_book.h"

#include "booking_home.h"
#include "records/json_members.h"
#include "support/answer_json.h"

namespace qs::booking::test {
namespace {

class BookingsBook : public BookingHome {};

constexpr int64_t kNow = 1'800'000'000;

std::vector<std::string> addrs(const Json& list) {
  std::vector<std::string> out;
  for (const Json& b : list) out.push_back(std::string(member_text(b, "addr")));
  return out;
}

// A hold counts while `until` is strictly later than now, so one ending at exactly 1800000000 has
// lapsed. `until` must be a whole JSON number that fits int64_t: 1800000001.0, quoted text and
// 18446744073709551615 all lose the slot. The state is matched case-sensitively.
TEST_F(BookingsBook, WhatTakesItsSlot) {
  struct Case {
    const char* booking;
    bool takes;
  };
  const Case cases[] = {
      {R"({"state":"paid"})", true},
      {R"({"state":"hold","until":1800000001})", true},
      {R"({"state":"hold","until":1800000000})", false},
      {R"({"state":"hold","until":1800000001.0})", false},
      {R"({"state":"hold","until":"1800000001"})", false},
      {R"({"state":"hold","until":18446744073709551615})", false},
      {R"({"state":"cancelled","until":1900000000})", false},
      {R"({"until":1900000000})", false},
      {R"({"state":"PAID"})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_paid_or_held(parse(c.booking), kNow), c.takes) << c.booking;
}

// The cut is at now - 43200 = 1799956800: a start at that second is gone, one a second later
// stays. Entries with the same start keep their file order.
TEST_F(BookingsBook, ListKeepsLiveBookingsOfTheLastTwelveHoursByStart) {
  put_bookings(R"([
    {"addr":"R-9h","at":1800032400,"state":"paid"},
    {"addr":"R-8h","at":1800028800,"state":"hold","until":1800000001},
    {"addr":"R-8h-b","at":1800028800,"state":"paid"},
    {"addr":"R-lapsed","at":1800028800,"state":"hold","until":1800000000},
    {"addr":"R-12h","at":1799956800,"state":"paid"},
    {"addr":"R-12h+1","at":1799956801,"state":"paid"},
    {"addr":"R-no-at","state":"paid"},
    {"addr":"R-cancel","at":1800028800,"state":"cancelled"}])");
  const Json listed = qs::test::answer_json(booking_list(kNow));
  EXPECT_EQ(addrs(listed["bookings"]), (std::vector<std::string>{"R-12h+1", "R-8h", "R-8h-b", "R-9h"}));
  EXPECT_EQ(listed["count"], 4);
  // Taken slots keep file order and have no 12-hour cut, so R-12h and R-no-at appear here though
  // the list drops them. A missing `at` or `minutes` comes out as null.
  EXPECT_EQ(json_write(taken_slots(kNow)),
            R"([{"at":1800032400,"minutes":null},{"at":1800028800,"minutes":null},{"at":1800028800,"minutes":null},)"
            R"({"at":1799956800,"minutes":null},{"at":1799956801,"minutes":null},{"at":null,"minutes":null}])");
}

TEST_F(BookingsBook, ListTakesOnlyWholeStartTimes) {
  put_bookings(R"([
    {"addr":"R-whole","at":1800028800,"state":"paid"},
    {"addr":"R-fraction","at":1800028800.5,"state":"paid"},
    {"addr":"R-text","at":"1800028800","state":"paid"},
    {"addr":"R-huge","at":18446744073709551615,"state":"paid"},
    {"addr":"R-null","at":null,"state":"paid"},
    {"addr":"R-held-old","at":1799956800,"state":"hold","until":1800000600},
    {"addr":"R-held-new","at":1799956801,"state":"hold","until":1800000600}])");
  const Json listed = qs::test::answer_json(booking_list(kNow));
  // A start that is not a whole int64_t number falls out of the list without an error. R-held-old
  // goes too: a running hold does not save a start exactly 12 hours old.
  EXPECT_EQ(addrs(listed["bookings"]), (std::vector<std::string>{"R-held-new", "R-whole"}));
  // Without a start time an entry stands at 0: it goes at any time from 12 hours after it.
  put_bookings(R"([{"addr":"R-no-at","state":"paid"}])");
  // The cut is 43199 - 43200 = -1, just before 0, so the entry still shows; one second later the
  // cut reaches 0 and it goes.
  EXPECT_EQ(qs::test::answer_json(booking_list(43'199))["count"], 1);
  EXPECT_EQ(qs::test::answer_json(booking_list(43'200))["count"], 0);
}

TEST_F(BookingsBook, NoFile) {
  EXPECT_EQ(write_record(booking_list(kNow)), R"({"bookings":[],"count":0})");
  EXPECT_EQ(json_write(taken_slots(kNow)), "[]");
  auto cancelled = booking_cancel("RA");
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.message(), "그런 예약이 없습니다.");
}

TEST_F(BookingsBook, CancelChangesOnlyTheFirstEntryOfTheAddress) {
  put_bookings(R"([{"addr":"RA","at":1,"state":"paid","x":1},{"addr":"RA","at":2,"state":"hold"},{"addr":"RB","at":3}])");
  ASSERT_TRUE(booking_cancel("RA"));
  ASSERT_TRUE(booking_cancel("RB"));
  // The other members and their order survive the rewrite, and RB, which had no state, gains one
  // at the end.
  EXPECT_EQ(json_write(stored()),
            R"({"bookings":[{"addr":"RA","at":1,"state":"cancelled","x":1},{"addr":"RA","at":2,"state":"hold"},)"
            R"({"addr":"RB","at":3,"state":"cancelled"}]})");
  EXPECT_TRUE(booking_cancel("RA"));  // a cancelled booking can be cancelled again
}

TEST_F(BookingsBook, DamagedFileIsMovedAsideByTheFirstWrite) {
  put("bookings.json", "{\"bookings\":[");
  EXPECT_EQ(write_record(booking_list(kNow)), R"({"bookings":[],"count":0})");
  // The read above takes the damaged text for an empty book. This cancel finds no booking and
  // fails, yet it still leaves a fresh empty book, with the damaged file kept under a `.bad-`
  // name.
  EXPECT_FALSE(booking_cancel("RA"));
  EXPECT_EQ(json_write(stored()), R"({"bookings":[]})");
  EXPECT_EQ(count_named("bookings.json.bad-"), 1);
}

}  // namespace
}  // namespace qs::booking::test
