/*
 * Moves waiting-list entries between their states inside a book passed by reference; saving it is
 * left to the caller. The position in the wait array is the place in the queue, so entries must
 * not be reordered.
 */
#include "groupbuy/waiting_list.h"

#include <algorithm>

#include "base/text.h"
#include "crypto/secure.h"
#include "groupbuy/groupbuy_book.h"
#include "records/json_members.h"

namespace qs::groupbuy {

namespace {

constexpr std::string_view kNoSuchEntry = "그런 대기 신청이 없어요.";

}  // namespace

int64_t entry_qty(const Json& entry) { return member_i64(entry, "qty").value_or(1); }

bool is_active_entry(const Json& entry) {
  return member_text_is(entry, "state", "waiting") || member_text_is(entry, "state", "offered");
}

Json advance_waiting_list(Json& book, const Json& stock_menu, int64_t today, int64_t now) {
  const int64_t hours = std::clamp<int64_t>(member_i64(book, "window_h").value_or(24), 1, 336);
  const int64_t until = now + hours * 3600;
  Json& wait = book_array(book, "wait");
  // Runs before free stock is counted, so what a lapsed offer held can be offered again in the
  // same call.
  for (Json& e : wait)
    if (member_text_is(e, "state", "offered") && now >= member_int(e, "until")) e["state"] = "expired";
  Json offered = Json::array();
  if (!stock_menu.is_array()) return offered;
  for (const Json& item : stock_menu) {
    const auto terms = group_terms(item);
    if (!terms || terms->deadline < today) continue;
    const std::string_view name = item_name(item);
    __int128 free = std::max<int64_t>(member_i64(item, "stock").value_or(0), 0);
    // Open offers keep their stock: stock 5 with offers of 2 and 1 leaves 2 free. If the next in
    // line wants 3, the pass ends there, even when a later entry wants 1.
    for (const Json& e : wait)
      if (member_text_is(e, "item", name) && member_text_is(e, "state", "offered")) free -= entry_qty(e);
    for (Json& e : wait) {
      if (free <= 0) break;
      if (!member_text_is(e, "item", name) || !member_text_is(e, "state", "waiting")) continue;
      const int64_t q = entry_qty(e);
      if (q > free) break;  // first come, first served: nobody overtakes
      free -= q;
      e["state"] = "offered";
      e["until"] = until;
      offered.push_back(e);
    }
  }
  return offered;
}

Status cancel_wait_entry(Json& book, int64_t id, const std::optional<std::string>& key) {
  for (Json& e : book_array(book, "wait")) {
    if (member_i64(e, "id") != id) continue;
    // A wrong key gets the same answer as an unknown id, so the reply does not tell whether the
    // entry exists.
    if (key && !member_text_is(e, "key", *key)) return fail(std::string(kNoSuchEntry));
    if (member_text_is(e, "state", "paid"))
      return fail("결제한 예약은 취소할 수 없어요. 못 가시면 다른 분께 넘길 수 있어요.");
    // An entry already expired or cancelled keeps its state, and the call still succeeds.
    if (is_active_entry(e)) e["state"] = "cancelled";
    return {};
  }
  return fail(std::string(kNoSuchEntry));
}

std::string new_wait_key() { return hex_encode(random_bytes(16)); }

}  // namespace qs::groupbuy
