/*
 * Runs the booking commands by name with JSON payloads through a test shell, so that argument
 * checks, error texts and answer shapes are tested together with the code that reads and writes
 * the bookings file.
 */
#include "booking/booking_commands.h"

#include "booking/booking_slots.h"
#include "booking_home.h"

namespace qs::booking::test {
namespace {

class BookingCommands : public BookingHome {
 protected:
  void SetUp() override { ASSERT_TRUE(shell_.problems().empty()); }
  // The hours test lives outside this object and may capture a test's locals by reference, so it
  // must be removed before another test can call it.
  void TearDown() override { set_hours_status(nullptr); }
  InvokeAnswer run(std::string_view command, std::string_view payload) { return shell_.run(command, payload); }
  qs::test::SubsystemShell shell_{booking_subsystem()};
};

TEST_F(BookingCommands, SlotsTakeNullButNotMissingValues) {
  int asked = 0;
  set_hours_status([&](const Json& shop, int64_t, int64_t) {
    ++asked;
    // Open for a null shop alone, so the seven days further down show that the null arrived here
    // as null.
    return Json{{"open", shop.is_null()}};
  });
  const InvokeAnswer missing = run("booking_slots", R"({"shop":null,"minutes":30,"nowUnix":0,"tzOffsetMin":0})");
  ASSERT_TRUE(missing.is_error());
  EXPECT_NE(missing.error.find("`taken`"), std::string::npos) << missing.error;
  // The missing argument is refused before the hours test is consulted.
  EXPECT_EQ(asked, 0);
  const InvokeAnswer ok = run("booking_slots", R"({"shop":null,"taken":null,"minutes":30,"nowUnix":0,"tzOffsetMin":0})");
  ASSERT_FALSE(ok.is_error()) << ok.error;
  EXPECT_EQ(ok.value["minutes"], 30);
  EXPECT_EQ(ok.value["days"].size(), 7u);
}

TEST_F(BookingCommands, ListAndCancel) {
  put_bookings(R"([{"addr":"RA","at":1800000000,"state":"paid"}])");
  EXPECT_EQ(run("booking_list", R"({"nowUnix":1800000000})").value["count"], 1);
  EXPECT_TRUE(run("booking_list", R"({"nowUnix":"1"})").is_error());
  const InvokeAnswer none = run("booking_cancel", R"({"addr":"RZ"})");
  EXPECT_EQ(none.error, "그런 예약이 없습니다.");
  const InvokeAnswer done = run("booking_cancel", R"({"addr":"RA"})");
  ASSERT_FALSE(done.is_error());
  // Success carries no data; the effect shows in the next list, which no longer counts the
  // booking.
  EXPECT_TRUE(done.value.is_null());
  EXPECT_EQ(run("booking_list", R"({"nowUnix":1800000000})").value["count"], 0);
}

}  // namespace
}  // namespace qs::booking::test
