#include "refunds/refund_reservations.h"

#include <algorithm>
#include <cmath>

namespace qs::refunds {

const RecordForm<Reservation>& record_form(Tag<Reservation>) {
  static const RecordForm<Reservation> form{"Reservation",
                                            {{"request_id", &Reservation::request_id},
                                             {"payment_txid", &Reservation::payment_txid},
                                             {"order_address", &Reservation::order_address},
                                             {"to", &Reservation::to},
                                             {"day", &Reservation::day},
                                             {"usd", &Reservation::usd},
                                             {"amount", &Reservation::amount},
                                             {"currency", &Reservation::currency},
                                             {"sats", &Reservation::sats},
                                             {"state", &Reservation::state},
                                             {"txid", &Reservation::txid},
                                             {"rate", &Reservation::rate},
                                             {"reason", &Reservation::reason}}};
  return form;
}

const RecordForm<RefundJournal>& record_form(Tag<RefundJournal>) {
  static const RecordForm<RefundJournal> form{"RefundJournal", {{"reservations", &RefundJournal::reservations}}};
  return form;
}

namespace {
bool positive(double x) { return std::isfinite(x) && x > 0; }
}  // namespace

bool reservation_sound(const Reservation& r) {
  if (!positive(r.usd) || !positive(r.amount) || r.sats == 0) return false;
  if (r.rate && !positive(*r.rate)) return false;
  if (r.reason && r.reason->size() > 300) return false;
  return r.state == "reserved" || r.state == "dispatching" || r.state == "complete" || r.state == "cancelled";
}

bool journal_sound(const RefundJournal& journal) {
  return std::all_of(journal.reservations.begin(), journal.reservations.end(), reservation_sound);
}

}  // namespace qs::refunds
