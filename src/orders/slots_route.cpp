#include "orders/slots_route.h"

#include "base/clock.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "booking/booking_slots.h"
#include "booking/bookings_book.h"
#include "booking/reservations.h"
#include "records/json_members.h"
#include "shop/order_hours.h"

namespace qs::orders {

namespace {

struct SlotsNotNeeded {
  bool needed = false;
};
BOOST_DESCRIBE_STRUCT(SlotsNotNeeded, (), (needed))
const RecordForm<SlotsNotNeeded>& record_form(Tag<SlotsNotNeeded>) {
  static const RecordForm<SlotsNotNeeded> form = described_form<SlotsNotNeeded>("SlotsNotNeeded");
  return form;
}

struct SlotsFree {
  bool needed = true;
  int64_t minutes = 0;
  Json days;
};
BOOST_DESCRIBE_STRUCT(SlotsFree, (), (needed, minutes, days))
const RecordForm<SlotsFree>& record_form(Tag<SlotsFree>) {
  static const RecordForm<SlotsFree> form = described_form<SlotsFree>("SlotsFree");
  return form;
}

// The lines a phone asks free times for, before it orders: each element
// with a text name and a whole quantity of at least 1 (nothing is cut or
// checked against the menu here: the order itself is read at intake).
shop::OrderLines slots_lines(const Json& items) {
  shop::OrderLines out;
  if (!items.is_array()) return out;
  for (const Json& item : items) {
    const std::string* name = member_str(item, "name");
    const std::optional<int64_t> qty = member_i64(item, "qty");
    if (name && qty && *qty >= 1) out.push_back({*name, std::nullopt, std::nullopt, static_cast<uint64_t>(*qty)});
  }
  return out;
}

}  // namespace

Json slots_query(const shop_server::ServerState& state, const SlotsBody& body) {
  const Json profile = state.shop_profile->get();
  const Json* menu = json_member(profile, "menu");
  const int64_t minutes = booking::order_minutes(menu ? *menu : Json::array(), slots_lines(body.items));
  if (minutes < 1) return record_json(SlotsNotNeeded{});
  const int64_t now = now_unix();
  const booking::BookingSlots free = booking::booking_slots(profile, booking::taken_slots(now), minutes, now,
                                                             body.tz_offset_min, shop::order_hours_status);
  return record_json(SlotsFree{true, minutes, record_json(free.days)});
}

}  // namespace qs::orders
