/*
 * Reads, filters and rewrites the booking book as one whole list. load_bookings and save_bookings
 * do not lock for themselves, so their caller holds bookings_lock. is_paid_or_held is the one test
 * of whether a booking still takes its time, and both listings go through it.
 */
#include "booking/bookings_book.h"

#include "base/files.h"
#include "base/record_describe.h"
#include "home/paths.h"
#include "ledger/book_files.h"
#include "records/json_members.h"
#include "records/orderings.h"

namespace qs::booking {

namespace {

std::filesystem::path bookings_path() { return app_home_dir() / "bookings.json"; }

}  // namespace

std::mutex& bookings_lock() {
  static std::mutex mu;
  return mu;
}

BookingList load_bookings() { return ledger::read_book_list(bookings_path(), "bookings"); }

Status save_bookings(const BookingList& list) {
  Status saved = ledger::write_book_list(bookings_path(), "bookings", list);
  // UnreadableNotSaved goes back untouched, so callers can still tell it by its kind; other
  // failures carry on only their message, behind the prefix.
  if (!saved && saved.error_kind() != ErrorKind::UnreadableNotSaved)
    return fail("예약을 저장하지 못했습니다: " + saved.message());
  return saved;
}

bool is_paid_or_held(const Json& booking, int64_t now) {
  if (member_text_is(booking, "state", "paid")) return true;
  // The hold ends at `until` itself: with `until` 1000 it counts at 999 and no longer at 1000.
  return member_text_is(booking, "state", "hold") && now < member_int(booking, "until");
}

Json taken_slots(int64_t now) {
  BookingList list;
  {
    std::lock_guard lock(bookings_lock());
    list = load_bookings();
  }
  Json out = Json::array();
  for (const Json& b : list.items) {
    if (!is_paid_or_held(b, now)) continue;
    const Json* at = json_member(b, "at");
    const Json* minutes = json_member(b, "minutes");
    // A missing member goes out as null, so both keys are present in each entry.
    out.push_back(Json{{"at", at ? *at : Json(nullptr)}, {"minutes", minutes ? *minutes : Json(nullptr)}});
  }
  return out;
}

BOOST_DESCRIBE_STRUCT(BookingListAnswer, (), (bookings, count))
const RecordForm<BookingListAnswer>& record_form(Tag<BookingListAnswer>) {
  static const RecordForm<BookingListAnswer> form = described_form<BookingListAnswer>("BookingListAnswer");
  return form;
}

BookingListAnswer booking_list(int64_t now) {
  BookingList list;
  {
    std::lock_guard lock(bookings_lock());
    list = load_bookings();
  }
  std::vector<Json> kept;
  // 43,200 seconds are 12 hours: with `now` 100000 a start at 56800 is dropped and one at 56801
  // kept. The 128-bit subtraction cannot overflow.
  for (Json& b : list.items)
    if (member_int(b, "at") > static_cast<__int128>(now) - 43'200 && is_paid_or_held(b, now)) kept.push_back(std::move(b));
  sort_by_at_asc(kept);
  // Counted before `kept` is moved into the answer.
  const size_t count = kept.size();
  return BookingListAnswer{.bookings = std::move(kept), .count = count};
}

Status booking_cancel(const std::string& addr) {
  // Held from load to save, so a hold made meanwhile is not overwritten by this older list.
  std::lock_guard lock(bookings_lock());
  BookingList list = load_bookings();
  bool found = false;
  for (Json& b : list.items) {
    if (member_text_is(b, "addr", addr)) {
      b["state"] = "cancelled";
      found = true;
      break;
    }
  }
  Status saved = save_bookings(list);
  if (!found) return fail("그런 예약이 없습니다.");
  return saved;
}

}  // namespace qs::booking
