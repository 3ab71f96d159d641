#include "orders/till_orders.h"

#include "base/record_write.h"

namespace qs::orders {

const RecordForm<SavedOrder>& record_form(Tag<SavedOrder>) {
  static const RecordForm<SavedOrder> form{"SavedOrder",
                                           {{"address", &SavedOrder::address},
                                            {"state", &SavedOrder::state},
                                            {"at", &SavedOrder::at},
                                            {"ticket", &SavedOrder::ticket},
                                            {"table", &SavedOrder::table},
                                            {"expect", &SavedOrder::expect},
                                            {"until", &SavedOrder::until},
                                            {"fee", &SavedOrder::fee},
                                            {"paid_at", &SavedOrder::paid_at}}};
  return form;
}

const RecordForm<SavedOrderState>& record_form(Tag<SavedOrderState>) {
  static const RecordForm<SavedOrderState> form{"SavedOrderState",
                                                {{"version", &SavedOrderState::version},
                                                 {"saved_at", &SavedOrderState::saved_at},
                                                 {"next_ticket", &SavedOrderState::next_ticket},
                                                 {"ticket_day", &SavedOrderState::ticket_day},
                                                 {"orders", &SavedOrderState::orders}}};
  return form;
}

std::string write_saved_order_state(SavedOrderState state) {
  state.version = kSavedOrderStateVersion;
  return write_record_pretty(state);
}

}  // namespace qs::orders
