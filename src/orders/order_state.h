#pragma once
// The till's order states: daily ticket numbers, the desk's state changes,
// and "order-state.json", saved whole after each change and read back once
// when the server starts.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "orders/order_book.h"
#include "shop/rate_refusal.h"
#include "shop_server/server_state.h"

namespace qs::orders {

using shop_server::ServerState;

// Local time minus UTC in minutes now (0 when the zone cannot be read).
int64_t local_utc_offset_minutes();

// One till order as the desk lists it.
struct OrderStateRow {
  std::string address;
  std::string state;
  int64_t at = 0;
  uint32_t ticket = 0;
};
const RecordForm<OrderStateRow>& record_form(Tag<OrderStateRow>);
struct OrderStateList {
  std::vector<OrderStateRow> orders;
  // True while some order awaits its payment and the node had no peers when
  // the payment pass last asked: the payment is seen only once it has.
  std::optional<bool> node_offline;
  // The currencies whose orders were refused for want of a rate, while no
  // rate in them has been read since: those menu items cannot be ordered.
  std::optional<std::vector<shop::RateRefusal>> rate_refused;
};
const RecordForm<OrderStateList>& record_form(Tag<OrderStateList>);

// The till's orders.
OrderStateList order_states(const ServerState& state);
inline constexpr std::string_view kRefundedOrderText = "환불한 주문이라 상태를 바꿀 수 없습니다.";

// Sets "making", "ready", "paid" or "done"; answers the order's ticket. A
// refunded order moves no further.
Result<uint32_t> set_order_state(const ServerState& state, const std::string& address, const std::string& new_state);
// A paid till order whose money went back: "refunded", its ticket kept, no
// move after it. Answers whether the till held such an order.
bool mark_order_refunded(const ServerState& state, const std::string& address);

// Writes the whole till state; a failure is logged and the save is tried
// again until one lands. While the file read at start could not be read, no
// save replaces it: the save waits for that reading. Answers whether this
// save landed now.
bool save_order_state(const ServerState& state);
// The quit's last try of a save still owed; nothing when none is (nor while
// the file read at start is still unread).
void save_owed_order_state();
// Forgets an owed save or reading and sets the wait before the first retry
// (tests).
void reset_order_state_saves_for_tests(std::chrono::milliseconds first_retry);
// Restores the till state from the file; a damaged file is moved aside. A
// file that is there but cannot be read is read again, later and later,
// until it can (logged with the system's reason). What a restored order's
// books still owe is done at once.
void load_order_state(const ServerState& state);

// Whether the sales ledger holds the order near time t; it fails when the
// ledger could not be read. Without a check, paid orders restore as
// unverified.
using LedgerHasOrder = std::function<Result<bool>(const std::string& address, int64_t t)>;
void set_ledger_has_order(LedgerHasOrder check);
// The installed check asked; false without one.
Result<bool> ledger_has_order(const std::string& address, int64_t t);

}  // namespace qs::orders
