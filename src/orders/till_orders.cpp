#include "orders/till_orders.h"

#include "base/record_describe.h"
#include "base/record_write.h"

namespace qs::orders {

BOOST_DESCRIBE_STRUCT(SavedOrder, (), (address, state, at, ticket, table, expect, until, fee, paid_at))
const RecordForm<SavedOrder>& record_form(Tag<SavedOrder>) {
  static const RecordForm<SavedOrder> form = described_form<SavedOrder>("SavedOrder");
  return form;
}

BOOST_DESCRIBE_STRUCT(SavedOrderState, (), (version, saved_at, next_ticket, ticket_day, orders))
const RecordForm<SavedOrderState>& record_form(Tag<SavedOrderState>) {
  static const RecordForm<SavedOrderState> form = described_form<SavedOrderState>("SavedOrderState");
  return form;
}

std::string write_saved_order_state(SavedOrderState state) {
  state.version = kSavedOrderStateVersion;
  return write_record_pretty(state);
}

}  // namespace qs::orders
