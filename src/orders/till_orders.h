#pragma once
// The till's kept orders, "order-state.json": the orders with their tickets,
// the ticket counter and the local day it belongs to. Read once when the
// shop server starts; written whole, indented, after each change, with every
// order key present (absent as null) but `owed`, there only while the order
// owes its books something.
//
// The amounts (expect, fee) are whole satoshi. Read, a number is taken at
// the nearest satoshi, half away from zero, from its shortest decimal
// digits: files written while amounts were counted in floating point hold
// values such as 0.30000000000000004, which read as 0.3. Written, an amount
// is the shortest decimal of its satoshi value, still a JSON number. A value
// that is no number, or past the supply cap, makes the file unreadable, as
// any malformed member does.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"

namespace qs::orders {

// What a till order still owes its books when the step that does it could
// not (a book that could not be read or written): done again, at the next
// pass, at start, by the owner's sweep and on the runtime's retry, until
// each lands. Kept with the order so that a restart forgets none.
struct OwedBooks {
  // The intake's price quote not yet in the pending book: {items, quote,
  // quoted_at, table} as recorded; null when none is owed.
  Json quote;
  // The payment the pass judged paid, and when.
  std::string txid;
  int64_t at = 0;
  int64_t confirmations = 0;
  bool sale = false;     // its sale is not in the sales ledger yet
  bool booking = false;  // its booking is not marked paid yet
  bool tickets = false;  // its tickets are not issued yet
  bool group = false;    // its group-buy lines are not recorded yet
  // What it was sold by once its sale is booked (the quote, or the sale
  // found booked): the tickets and group-buy lines come from it.
  Json bought;
  bool operator==(const OwedBooks&) const = default;
  bool nothing() const { return quote.is_null() && !sale && !booking && !tickets && !group; }
};
const RecordForm<OwedBooks>& record_form(Tag<OwedBooks>);

struct SavedOrder {
  std::string address;  // where the customer pays; identifies the order
  std::string state;    // the till keeps "waiting", "short", "expired", "paid", "making", "ready", "done"
  int64_t at = 0;       // Unix seconds
  uint32_t ticket = 0;  // counted per local day
  std::optional<std::string> table;
  std::optional<Amount> expect;  // what the shop is to receive, from the price quote
  std::optional<int64_t> until;  // when the price quote ends
  std::optional<Amount> fee;
  std::optional<int64_t> paid_at;
  std::optional<OwedBooks> owed;  // left out while nothing is owed
};
const RecordForm<SavedOrder>& record_form(Tag<SavedOrder>);

inline constexpr uint32_t kSavedOrderStateVersion = 1;

struct SavedOrderState {
  uint32_t version = kSavedOrderStateVersion;  // no value is refused
  int64_t saved_at = 0;                        // Unix seconds; not used on restore
  uint32_t next_ticket = 0;
  int64_t ticket_day = 0;  // whole local days since 1970-01-01
  std::vector<SavedOrder> orders;
};
const RecordForm<SavedOrderState>& record_form(Tag<SavedOrderState>);

// The file's text, always as version 1.
std::string write_saved_order_state(SavedOrderState state);

}  // namespace qs::orders
