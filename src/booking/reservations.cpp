/*
 * Works out an order's length and carries its booking from hold to paid. Each change loads the
 * whole book, alters it and saves it under one bookings_lock, so two tills' requests cannot both
 * pass the overlap test for one time. Bookings are found by address, and the first match in file
 * order is the one used.
 */
#include "booking/reservations.h"

#include <limits>
#include <unordered_map>

#include "base/log.h"
#include "booking/bookings_book.h"
#include "records/json_members.h"
#include "records/pruning.h"

namespace qs::booking {

int64_t order_minutes(const Json& menu, const shop::OrderLines& lines) {
  std::unordered_map<std::string, int64_t> per_name;
  // When two menu items share a name, the later one's minutes count.
  if (menu.is_array())
    for (const Json& item : menu)
      if (const std::string* name = member_str(item, "name")) per_name[*name] = member_int(item, "minutes");
  // Two of a 30-minute item and one of a 15-minute item give 75; a line whose name is not on the
  // menu adds nothing. The sum is kept in 128 bits and clamped at the end, so a huge quantity
  // cannot wrap.
  __int128 total = 0;
  for (const shop::OrderLine& line : lines) {
    const auto found = per_name.find(line.name);
    if (found == per_name.end()) continue;
    total += static_cast<__int128>(line.qty) * found->second;
  }
  return static_cast<int64_t>(std::clamp<__int128>(total, std::numeric_limits<int64_t>::min(),
                                                   std::numeric_limits<int64_t>::max()));
}

Status booking_hold(const std::string& addr, int64_t at, int64_t minutes, int64_t now, int64_t until) {
  if (minutes < 1)
    return Error{.kind = ErrorKind::Conflict, .message = "예약 시간이 올바르지 않습니다.", .code = kSlotBadCode};
  if (at < now)
    return Error{.kind = ErrorKind::Conflict, .message = "지난 시각은 예약할 수 없습니다.", .code = kSlotPastCode};
  std::lock_guard lock(bookings_lock());
  BookingList list = load_bookings();
  // In seconds and exclusive: `at` 1000 for 30 minutes ends at 2800, so a booking starting at 2800
  // is no clash and one at 2799 is.
  const __int128 end = static_cast<__int128>(at) + static_cast<__int128>(minutes) * 60;
  for (const Json& b : list.items) {
    if (!is_paid_or_held(b, now)) continue;
    const __int128 start = member_int(b, "at");
    // A booking without a whole `minutes` counts as 900 seconds, a quarter of an hour.
    const __int128 length = member_i64(b, "minutes") ? static_cast<__int128>(*member_i64(b, "minutes")) * 60 : 900;
    if (start < end && at < start + length)
      return Error{.kind = ErrorKind::Conflict,
                   .message = "방금 다른 분이 그 시간을 잡았습니다. 다른 시간을 골라 주세요.",
                   .code = kSlotTakenCode};
  }
  Json hold = Json::object();
  hold["addr"] = addr;
  hold["at"] = at;
  hold["minutes"] = minutes;
  hold["state"] = "hold";
  hold["made"] = now;
  hold["until"] = until;
  list.items.push_back(std::move(hold));
  prune_older_than_90_days(list.items, now);
  // An unsaved hold would let a second phone take the same time.
  return save_bookings(list);
}

Result<std::optional<Json>> booking_mark_paid(const std::string& addr) {
  std::lock_guard lock(bookings_lock());
  BookingList list = load_bookings();
  std::optional<Json> marked;
  for (Json& b : list.items) {
    if (member_text_is(b, "addr", addr)) {
      b["state"] = "paid";
      // Copied after the change, so the caller's copy already says "paid".
      marked = b;
      break;
    }
  }
  if (auto saved = save_bookings(list); !saved) {
    log_line("booking", saved.message());
    return std::move(saved).take_error();
  }
  return marked;
}

std::optional<Json> booking_find(const std::string& addr) {
  BookingList list;
  {
    std::lock_guard lock(bookings_lock());
    list = load_bookings();
  }
  for (Json& b : list.items)
    if (member_text_is(b, "addr", addr)) return std::move(b);
  // Moving out of the loop above is harmless: the list is this call's own copy, not the book.
  return std::nullopt;
}

}  // namespace qs::booking
