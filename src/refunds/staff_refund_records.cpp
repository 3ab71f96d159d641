/*
 * Turns the staff refund journal into JSON text and back, builds the request echoed in a refusal,
 * and picks out a payment's reservations that are still open.
 */
#include "refunds/staff_refund_records.h"

#include "base/record_write.h"

namespace qs::refunds {

void write_reservation(const Reservation& r, std::string& out) { json_write_to(out, record_json(r)); }

// Appends to `out` without clearing it; an empty journal gives {"reservations":[]}.
void write_refund_journal(const RefundJournal& journal, std::string& out) {
  out += "{\"reservations\":[";
  for (size_t i = 0; i < journal.reservations.size(); ++i) {
    if (i > 0) out += ',';
    write_reservation(journal.reservations[i], out);
  }
  out += "]}";
}

Result<RefundJournal> read_refund_journal(std::string_view text) { return read_text<RefundJournal>(text); }

Json refund_intent_to_json(const RefundIntent& intent) {
  Json out = Json::object();
  out["order_address"] = intent.order_address;
  out["to"] = intent.to;
  out["amount"] = intent.amount;  // the writer puts null for a non-finite number
  // The member is present either way; an empty reason stays a string, not null.
  out["reason"] = intent.reason ? Json(*intent.reason) : Json();
  return out;
}

}  // namespace qs::refunds

namespace qs::refunds {

// The pointers lead into `reservations` and dangle once that vector reallocates or goes. An
// unfamiliar state counts as open.
std::vector<const Reservation*> open_refunds_for(const std::vector<Reservation>& reservations,
                                                 std::string_view payment_txid) {
  std::vector<const Reservation*> out;
  for (const Reservation& r : reservations)
    if (r.payment_txid == payment_txid && r.state != "cancelled") out.push_back(&r);
  return out;
}

}  // namespace qs::refunds
