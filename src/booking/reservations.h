#pragma once
// The till's side of "bookings.json": how long an order's visit takes, the
// hold on its chosen time while it is unpaid, the paid mark and the lookup.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "shop/order_line.h"

namespace qs::booking {

// Sum of qty × the menu item's `minutes` over the order's items.
int64_t order_minutes(const Json& menu, const shop::OrderLines& lines);

// The names of booking_hold's refusals (their Error's code), which the
// customer's page words in its own language.
inline constexpr std::string_view kSlotBadCode = "slot_bad";
inline constexpr std::string_view kSlotPastCode = "slot_past";
inline constexpr std::string_view kSlotTakenCode = "slot_taken";

// Holds [at, at + minutes) for the address unless a booking that takes its
// time overlaps it; drops bookings 90 days old. A time that cannot be held
// is refused as a Conflict, named by one of the codes above; a failed save
// (a full disk, a book that could not be read) with its own failure.
Status booking_hold(const std::string& addr, int64_t at, int64_t minutes, int64_t now, int64_t until);

// The first booking of the address becomes "paid": a copy of it, or
// nothing. A failed save (a book that could not be read included) is logged
// and answered: the mark is then owed.
Result<std::optional<Json>> booking_mark_paid(const std::string& addr);

// A copy of the first booking of the address.
std::optional<Json> booking_find(const std::string& addr);

}  // namespace qs::booking
