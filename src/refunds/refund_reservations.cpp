/*
 * Describes the staff refund journal for reading and writing as records, and judges whether its
 * contents can be worked with.
 */
#include "refunds/refund_reservations.h"

#include <algorithm>
#include <cmath>

#include "base/record_describe.h"

namespace qs::refunds {

// A new field of Reservation must be listed here too, or the form built from this description does
// not know it.
BOOST_DESCRIBE_STRUCT(Reservation, (),
                      (request_id, payment_txid, order_address, to, day, usd, amount, currency, sats, state, txid, rate,
                       reason))
const RecordForm<Reservation>& record_form(Tag<Reservation>) {
  static const RecordForm<Reservation> form = described_form<Reservation>("Reservation");
  return form;
}

BOOST_DESCRIBE_STRUCT(RefundJournal, (), (reservations))
const RecordForm<RefundJournal>& record_form(Tag<RefundJournal>) {
  static const RecordForm<RefundJournal> form = described_form<RefundJournal>("RefundJournal");
  return form;
}

namespace {
// Infinity is greater than zero, so the finite check is needed beside the comparison.
bool positive(double x) { return std::isfinite(x) && x > 0; }
}  // namespace

bool reservation_sound(const Reservation& r) {
  if (!positive(r.usd) || !positive(r.amount) || r.sats == 0) return false;
  if (r.rate && !positive(*r.rate)) return false;
  // size() counts bytes: 100 Hangul syllables in UTF-8 fill the 300.
  if (r.reason && r.reason->size() > 300) return false;
  return r.state == "reserved" || r.state == "dispatching" || r.state == "complete" || r.state == "cancelled";
}

bool journal_sound(const RefundJournal& journal) {
  // An empty journal passes.
  return std::all_of(journal.reservations.begin(), journal.reservations.end(), reservation_sound);
}

}  // namespace qs::refunds
