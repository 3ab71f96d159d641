#pragma once
// The customer's side of a group buy's waiting list (joining, where one
// stands, withdrawing) and the waybill of a group-buy order.
#include <cstdint>
#include <optional>
#include <string>

#include "base/record.h"
#include "net/server_request.h"
#include "orders/order_bodies.h"
#include "shop_server/server_state.h"

namespace qs::orders {

inline constexpr std::string_view kNoWaitEntryText = "그런 대기 신청이 없어요.";
inline constexpr std::string_view kNotShippedText = "아직 발송 전이에요.";

// GET /api/wait?id=&k=: the entry's {item, qty, state, until, position}.
// An id that is not a whole decimal number is looked up as 0.
ServerResponse wait_status_answer(const std::optional<std::string>& id, const std::string& key);

// The withdrawal's answer.
struct WaitDone {
  bool ok = true;
};
const RecordForm<WaitDone>& record_form(Tag<WaitDone>);

// POST /api/wait/cancel.
ServerResponse wait_cancel_answer(const WaitCancel& body);

// POST /api/wait: the crowd limit over all phones, then the group-buy book
// numbers and stores the entry; {id, key}.
ServerResponse wait_join_answer(const shop_server::ServerState& state, const WaitAdd& body);

// GET /api/ship?a=: the order's waybill record.
ServerResponse ship_answer(const std::optional<std::string>& order_key);

// Forgets the joins counted so far (tests).
void reset_wait_joins_for_tests();

}  // namespace qs::orders
