#pragma once
// Free start times for a service of a given length: a 15-minute grid over
// the next seven local days, open at the first and the last minute, clear
// of every taken span and at least five minutes ahead.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/record.h"

namespace qs::booking {

// The shop's opening-hours answer at an instant ({"open": bool, ...}).
using HoursStatus = std::function<Json(const Json& shop, int64_t at, int64_t tz_offset_min)>;

// One local day's free start times (Unix seconds); `day` its local midnight.
struct SlotDay {
  int64_t day = 0;
  std::vector<int64_t> slots;
};
const RecordForm<SlotDay>& record_form(Tag<SlotDay>);

// The length used (at least 15) and the days that have a free time.
struct BookingSlots {
  int64_t minutes = 0;
  std::vector<SlotDay> days;
};
const RecordForm<BookingSlots>& record_form(Tag<BookingSlots>);

// (at, minutes) of the taken times whose `at` is a whole number; minutes 15
// unless given.
std::vector<std::pair<int64_t, int64_t>> booking_times(const std::vector<Json>& taken);

BookingSlots booking_slots(const Json& shop, const Json& taken, int64_t minutes, int64_t now, int64_t tz_offset_min,
                   const HoursStatus& hours);

// The hours test the slots command uses; the shop catalogue installs it.
void set_hours_status(HoursStatus hours);
HoursStatus hours_status();

}  // namespace qs::booking
