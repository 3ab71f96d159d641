/*
 * Works out the start times a shop can still offer over seven days, on a 15-minute grid.
 * booking_slots turns the taken bookings into spans, asks the hours function about each start and
 * leaves out starts that overlap a span. It gets that function as an argument; the process-wide
 * slot is touched only by set_hours_status and hours_status.
 */
#include "booking/booking_slots.h"

#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/slot.h"
#include "records/json_members.h"

namespace qs::booking {

namespace {

// Never destroyed: a lane may still read it as the process ends.
Slot<HoursStatus>& hours_slot() {
  static NeverDestroyed<Slot<HoursStatus>> value;
  return *value;
}

bool open_at(const HoursStatus& hours, const Json& shop, int64_t at, int64_t tz) {
  // Without an hours function, or with an answer lacking a boolean "open", the shop counts as
  // closed.
  if (!hours) return false;
  const Json status = hours(shop, at, tz);
  const Json* open = json_member(status, "open");
  return open != nullptr && open->is_boolean() && open->get<bool>();
}

}  // namespace

std::vector<std::pair<int64_t, int64_t>> booking_times(const std::vector<Json>& taken) {
  // Entries without a readable "at" are skipped; a missing length counts as 15 minutes.
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const Json& t : taken)
    if (auto at = member_i64(t, "at")) out.emplace_back(*at, member_i64(t, "minutes").value_or(15));
  return out;
}

BOOST_DESCRIBE_STRUCT(SlotDay, (), (day, slots))
const RecordForm<SlotDay>& record_form(Tag<SlotDay>) {
  static const RecordForm<SlotDay> form = described_form<SlotDay>("SlotDay");
  return form;
}

BOOST_DESCRIBE_STRUCT(BookingSlots, (), (minutes, days))
const RecordForm<BookingSlots>& record_form(Tag<BookingSlots>) {
  static const RecordForm<BookingSlots> form = described_form<BookingSlots>("BookingSlots");
  return form;
}

BookingSlots booking_slots(const Json& shop, const Json& taken, int64_t minutes, int64_t now, int64_t tz_offset_min,
                           const HoursStatus& hours) {
  const auto spans = taken.is_array() ? booking_times(taken.get<std::vector<Json>>())
                                      : std::vector<std::pair<int64_t, int64_t>>{};
  const int64_t m = minutes < 15 ? 15 : minutes;
  // 128 bits keep the sums below from overflowing, whatever int64 values come in.
  const __int128 length = static_cast<__int128>(m) * 60;
  const __int128 z = static_cast<__int128>(tz_offset_min) * 60;
  const __int128 earliest = static_cast<__int128>(now) + 300;
  BookingSlots out{.minutes = m, .days = {}};
  for (int d = 0; d < 7; ++d) {
    const __int128 base = static_cast<__int128>(now) + d * 86'400;
    __int128 r = (base + z) % 86'400;
    // The remainder is negative before 1970 local time. With now = 1000 and an offset of -60
    // minutes, r = -2600 becomes 83800, and the day starts at -82800, local midnight.
    if (r < 0) r += 86'400;
    const __int128 day_start = base - r;
    std::vector<int64_t> slots;
    for (int i = 0; i < 96; ++i) {
      const __int128 t = day_start + i * 900;
      if (t < earliest || t > INT64_MAX || t + length - 60 > INT64_MAX) continue;
      if (!open_at(hours, shop, static_cast<int64_t>(t), tz_offset_min)) continue;
      // Asks about the last minute, not the end, so a booking may finish exactly at closing time.
      if (!open_at(hours, shop, static_cast<int64_t>(t + length - 60), tz_offset_min)) continue;
      bool clear = true;
      for (const auto& [a, k] : spans) {
        // Both spans leave out their end: a booking at 10:00 for 15 minutes leaves 10:15 free.
        if (a < t + length && t < static_cast<__int128>(a) + static_cast<__int128>(k) * 60) {
          clear = false;
          break;
        }
      }
      if (clear) slots.push_back(static_cast<int64_t>(t));
    }
    // Days with nothing to offer are left out, so there may be fewer than seven.
    if (!slots.empty()) out.days.push_back({static_cast<int64_t>(day_start), std::move(slots)});
  }
  return out;
}

void set_hours_status(HoursStatus hours) { hours_slot().put(std::move(hours)); }

HoursStatus hours_status() { return hours_slot().get().value_or(HoursStatus()); }

}  // namespace qs::booking
