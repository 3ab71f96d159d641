/*
 * Puts a customer on the group buy waiting list, reports where the entry stands, and withdraws it.
 * Joining and withdrawing load the book, change it and save it under groupbuy_lock, so neither can
 * overwrite the other's change; asking for the status only reads and takes no lock. Joining hands
 * out an id and a key, and the customer's later calls must bring both back to reach the entry.
 */
#include "groupbuy/customer_wait.h"

#include "base/text.h"
#include "base/text_filters.h"
#include "groupbuy/groupbuy_book.h"
#include "groupbuy/overview_rows.h"
#include "groupbuy/waiting_list.h"
#include "records/json_members.h"

namespace qs::groupbuy {

namespace {

constexpr std::string_view kNotGroupBuy = "공동구매 품목이 아니에요.";
constexpr size_t kActiveLimit = 500;

}  // namespace

Result<Json> groupbuy_wait_join(const Json& menu, const std::string& item, uint64_t qty, const std::string& name,
                                const std::string& contact, int64_t today, int64_t now) {
  std::lock_guard lock(groupbuy_lock());
  GroupBuyBook book = load_groupbuy_book();
  const Json* found = nullptr;
  if (menu.is_array())
    for (const Json& m : menu)
      if (item_name(m) == item) {
        found = &m;
        break;
      }
  if (found == nullptr) return fail(std::string(kNotGroupBuy));
  const auto terms = group_terms(*found);
  if (!terms) return fail(std::string(kNotGroupBuy));
  // `today` must have the form of the parsed deadline, year*10000 + month*100 + day, for this
  // comparison to work. With a deadline of 20261025, a join on 20261025 still passes and one on
  // 20261026 is refused.
  if (today > terms->deadline) return fail("마감된 공동구매예요.");
  if (qty < 1 || qty > 99) return fail("수량을 1~99 사이로 적어 주세요.");
  const std::string_view reach = trim_unicode_ws(contact);
  const size_t reach_len = utf8_length(reach);
  if (reach_len < 3 || reach_len > 60 || has_control_char(reach))
    return fail("결제 차례를 알려 드릴 연락처를 적어 주세요.");
  const std::string who = clean_text_limit(trim_unicode_ws(name), 30);
  // The limit is per item and counts active entries only, so entries that are no longer active do
  // not keep newcomers out.
  size_t active = 0;
  if (const Json* wait = json_member(book.value, "wait"); wait && wait->is_array())
    for (const Json& e : *wait) active += member_text_is(e, "item", item) && is_active_entry(e) ? 1 : 0;
  if (active >= kActiveLimit) return fail("대기 신청이 너무 많아요. 가게에 직접 물어봐 주세요.");
  // A missing, zero or negative counter starts again at 1. A stored 7 gives this entry id 7 and
  // leaves 8 for the next one.
  const int64_t id = std::max<int64_t>(member_i64(book.value, "next_id").value_or(1), 1);
  book.value["next_id"] = id + 1;
  Json entry = Json::object();
  entry["id"] = id;
  entry["key"] = new_wait_key();
  entry["item"] = item;
  entry["qty"] = qty;
  entry["name"] = who;
  entry["contact"] = std::string(reach);
  entry["at"] = now;
  entry["state"] = "waiting";
  const std::string key = entry["key"];
  // The entry has to be in the list before the list is advanced, so that this same call can
  // already take it into account; one save then stores both changes.
  book_array(book.value, "wait").push_back(std::move(entry));
  (void)advance_waiting_list(book.value, groupbuy_menu_with_left(book.value, menu), today, now);
  if (auto saved = save_groupbuy_book(book); !saved) return std::move(saved).take_error();
  return Json{{"id", id}, {"key", key}};
}

// A known id with the wrong key gets the same empty answer as an unknown id.
std::optional<Json> groupbuy_wait_status(int64_t id, const std::string& key) {
  const GroupBuyBook book = load_groupbuy_book();
  const Json* wait = json_member(book.value, "wait");
  if (wait == nullptr || !wait->is_array()) return std::nullopt;
  const Json* mine = nullptr;
  for (const Json& e : *wait)
    if (member_i64(e, "id") == id && member_text_is(e, "key", key)) {
      mine = &e;
      break;
    }
  if (mine == nullptr) return std::nullopt;
  Json out = Json::object();
  for (const char* k : {"item", "qty", "state", "until"}) {
    const Json* m = json_member(*mine, k);
    // Members the entry lacks are still answered, as null, so the reply has the same shape in any
    // state.
    out[k] = m ? *m : Json(nullptr);
  }
  const Json* first = nullptr;
  for (const Json& e : *wait)
    if (member_i64(e, "id") == id) {
      first = &e;
      break;
    }
  // Stays null once the entry is no longer active. Otherwise it is 1 plus the active entries of
  // the same item stored earlier: behind one active and one inactive entry, the position is 2.
  Json position = nullptr;
  if (first && is_active_entry(*first)) {
    const Json* my_item = json_member(*first, "item");
    int64_t ahead = 0;
    for (const Json& e : *wait) {
      const Json* it = json_member(e, "item");
      const bool same = (it == nullptr && my_item == nullptr) || (it && my_item && *it == *my_item);
      if (!same || !is_active_entry(e)) continue;
      if (member_i64(e, "id") == id) break;
      ++ahead;
    }
    position = ahead + 1;
  }
  out["position"] = position;
  return out;
}

Status groupbuy_customer_cancel(int64_t id, const std::string& key) {
  std::lock_guard lock(groupbuy_lock());
  GroupBuyBook book = load_groupbuy_book();
  // A refusal returns before the save, so the file stays as it was.
  if (auto cancelled = cancel_wait_entry(book.value, id, key); !cancelled) return cancelled;
  return save_groupbuy_book(book);
}

}  // namespace qs::groupbuy
