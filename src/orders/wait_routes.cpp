/*
 * Answers the waiting-list and waybill requests by calling the group-buy functions and turning
 * their results into replies. A join passes a crowd gate before it reaches the book; status,
 * withdrawal and waybill go straight there. The gate is the only state held here, shared by all
 * joins.
 */
#include "orders/wait_routes.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "base/clock.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/slot.h"
#include "base/text.h"
#include "groupbuy/customer_wait.h"
#include "groupbuy/join_gate.h"
#include "groupbuy/shop_hooks.h"
#include "orders/claim_routes.h"
#include "orders/order_lines.h"

namespace qs::orders {

namespace {

struct WaitCrowded {
  std::string error{groupbuy::kJoinsCrowded};
  bool busy = true;
};
BOOST_DESCRIBE_STRUCT(WaitCrowded, (), (error, busy))
const RecordForm<WaitCrowded>& record_form(Tag<WaitCrowded>) {
  static const RecordForm<WaitCrowded> form = described_form<WaitCrowded>("WaitCrowded");
  return form;
}

// One gate for the whole server, kept in memory only.
// Never destroyed: a lane may still read it as the process ends.
Slot<std::shared_ptr<groupbuy::JoinGate>>& wait_gate_slot() {
  static NeverDestroyed<Slot<std::shared_ptr<groupbuy::JoinGate>>> value;
  return *value;
}

std::shared_ptr<groupbuy::JoinGate> wait_gate() {
  // Makes the gate at first use. The caller gets shared ownership, so a gate replaced by the test
  // reset lives on until a join still using it is done.
  return wait_gate_slot().with([](std::optional<std::shared_ptr<groupbuy::JoinGate>>& gate) {
    if (!gate) gate = std::make_shared<groupbuy::JoinGate>();
    return *gate;
  });
}

// A signed decimal with an optional leading "+" or "-"; 0 for anything else.
int64_t wait_entry_id(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  std::string_view digits = *text;
  // from_chars takes a "-" but no "+", so the plus is removed by hand: "+12" reads as 12.
  if (digits.front() == '+') digits.remove_prefix(1);
  // Refuses a lone "+" and also "+-5", which would otherwise read as -5 once its plus is gone.
  if (digits.empty() || (digits.front() == '-' && text->front() == '+')) return 0;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be used up: "12a" stops at the "a" and gives 0, as does a number too large
  // for 64 bits.
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(WaitDone, (), (ok))
const RecordForm<WaitDone>& record_form(Tag<WaitDone>) {
  static const RecordForm<WaitDone> form = described_form<WaitDone>("WaitDone");
  return form;
}

// Every failed lookup gets the same not-found text, so the reply doesn't tell whether the id or
// the key was wrong.
ServerResponse wait_status_answer(const std::optional<std::string>& id, const std::string& key) {
  auto status = groupbuy::groupbuy_wait_status(wait_entry_id(id), key);
  if (!status) return error_reply(ErrorKind::NotFound, kNoWaitEntryText);
  return json_reply(HttpStatus::ok, *status);
}

ServerResponse wait_cancel_answer(const WaitCancel& body) {
  Status cancelled = groupbuy::groupbuy_customer_cancel(body.id, body.k);
  if (!cancelled) return error_reply(ErrorKind::BadInput, cancelled.message());
  return json_reply(HttpStatus::ok, record_json(WaitDone{}));
}

ServerResponse wait_join_answer(const shop_server::ServerState& state, const WaitAdd& body) {
  const int64_t now = std::max<int64_t>(now_unix(), 0);
  // Asked before the menu is copied, so a join turned away here never reaches the book. A join the
  // book refuses afterwards isn't handed back to the gate.
  if (!wait_gate()->try_admit(now)) return shop_server::record_reply(ErrorKind::Busy, WaitCrowded{});
  const Json menu = menu_copy(state);
  // A negative count is not a quantity the book takes: it refuses 0 as
  // outside its range.
  const uint64_t qty = body.qty > 0 ? static_cast<uint64_t>(body.qty) : 0;
  // The day and the time both come from the one `now`, so they agree even when the join falls at
  // midnight. Only the item name is trimmed here; name and contact go on as sent.
  auto joined = groupbuy::groupbuy_wait_join(menu, std::string(trim_unicode_ws(body.item)), qty, body.name,
                                             body.contact, groupbuy::local_today_ymd(now), now);
  if (!joined) return error_reply(ErrorKind::BadInput, joined.message());
  return json_reply(HttpStatus::ok, *joined);
}

ServerResponse ship_answer(const std::optional<std::string>& order_key) {
  // A missing key and one of only whitespace are both looked up as the empty text.
  const std::string key(trim_unicode_ws(order_key.value_or("")));
  auto record = groupbuy::groupbuy_ship_info(key);
  if (!record) return error_reply(ErrorKind::NotFound, kNotShippedText);
  return json_reply(HttpStatus::ok, *record);
}

void reset_wait_joins_for_tests() { wait_gate_slot().put(std::make_shared<groupbuy::JoinGate>()); }

}  // namespace qs::orders
