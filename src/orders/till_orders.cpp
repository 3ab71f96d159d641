/*
 * Gives the kept orders their JSON forms and turns a whole state into the file's text. The forms
 * nest: the state's form reaches its orders, and an order's form reaches what it owes.
 */
#include "orders/till_orders.h"

#include "base/record_describe.h"
#include "base/record_write.h"

namespace qs::orders {

// A member added to the struct must be named here too, or the form doesn't carry it and a restart
// loses it.
BOOST_DESCRIBE_STRUCT(OwedBooks, (), (quote, txid, at, confirmations, sale, booking, tickets, group, bought))
const RecordForm<OwedBooks>& record_form(Tag<OwedBooks>) {
  static const RecordForm<OwedBooks> form = described_form<OwedBooks>("OwedBooks");
  return form;
}

const RecordForm<SavedOrder>& record_form(Tag<SavedOrder>) {
  using O = SavedOrder;
  // Listed by hand because `owed` alone needs options: its key is left out when absent, and an
  // order without the key still reads.
  static const RecordForm<O> form{"SavedOrder",
                                  {{"address", &O::address},
                                   {"state", &O::state},
                                   {"at", &O::at},
                                   {"ticket", &O::ticket},
                                   {"table", &O::table},
                                   {"expect", &O::expect},
                                   {"until", &O::until},
                                   {"fee", &O::fee},
                                   {"paid_at", &O::paid_at},
                                   {"owed", &O::owed, omit_absent, defaulted}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(SavedOrderState, (), (version, saved_at, next_ticket, ticket_day, orders))
const RecordForm<SavedOrderState>& record_form(Tag<SavedOrderState>) {
  static const RecordForm<SavedOrderState> form = described_form<SavedOrderState>("SavedOrderState");
  return form;
}

std::string write_saved_order_state(SavedOrderState state) {
  // Stamps the by-value copy, so the caller's state keeps its own version number.
  state.version = kSavedOrderStateVersion;
  return write_record_pretty(state);
}

}  // namespace qs::orders
