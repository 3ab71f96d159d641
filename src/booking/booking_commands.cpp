/*
 * Binds three booking commands to the functions that answer them and hands the binding out as a
 * Subsystem. Its install step puts the shop's order-hours function where hours_status reads it.
 */
#include "booking/booking_commands.h"

#include "base/json.h"
#include "booking/booking_slots.h"
#include "booking/bookings_book.h"
#include "commands/registry.h"
#include "shop/order_hours.h"

namespace qs::booking {

namespace {

void register_booking_commands(Registry& r) {
  using namespace cmd;
  r.add<BookingListAnswer>("booking_list", at_once, args(i64("nowUnix")), [](int64_t now) { return booking_list(now); });
  r.add<void>("booking_cancel", at_once, args(text("addr")), [](std::string addr) { return booking_cancel(addr); });
  r.add<BookingSlots>("booking_slots", at_once,
        args(value("shop"), value("taken"), i64("minutes"), i64("nowUnix"), i64("tzOffsetMin")),
        [](Json shop, Json taken, int64_t minutes, int64_t now, int64_t tz) {
          // Fetches the hours function at each call; until install has run it is empty and no slot
          // is offered.
          return booking_slots(shop, taken, minutes, now, tz, hours_status());
        });
}

}  // namespace

Subsystem booking_subsystem() {
  return {.name = "booking",
          .register_commands = register_booking_commands,
          .install = [] { set_hours_status(shop::order_hours_status); }};
}

}  // namespace qs::booking
