#pragma once
// "bookings.json": the time-slot bookings that the till holds while an
// order is unpaid and keeps once it is paid.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "ledger/book_files.h"

namespace qs::booking {

// Around every read of "bookings.json", and around each whole
// read-change-write. Nothing else is taken while it is held.
std::mutex& bookings_lock();

using BookingList = ledger::BookList;

// The "bookings" array; empty when missing, unreadable or without one.
BookingList load_bookings();
// {"bookings": list} through the atomic writer; "예약을 저장하지 못했습니다: …".
Status save_bookings(const BookingList& list);

// "paid", or a "hold" whose `until` is still ahead.
bool is_paid_or_held(const Json& booking, int64_t now);

// {"at", "minutes"} of every booking that takes its time now, file order.
Json taken_slots(int64_t now);

// Bookings as stored.
struct BookingListAnswer {
  std::vector<Json> bookings;
  uint64_t count = 0;
};
const RecordForm<BookingListAnswer>& record_form(Tag<BookingListAnswer>);

// Bookings that take their time and started less than 12 hours ago or
// later, by `at`.
BookingListAnswer booking_list(int64_t now);

// The first booking of the address becomes "cancelled".
Status booking_cancel(const std::string& addr);

}  // namespace qs::booking
