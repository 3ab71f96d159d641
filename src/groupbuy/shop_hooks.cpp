/*
 * Connects a shop order to the group-buy book, from the deadline check at intake to the paid
 * entries and the waybill lookup. The two functions that change the book hold groupbuy_lock across
 * load, change and save, so a change by another holder of that lock is not lost in between.
 * link_order_to_wait has to run before record_paid_group_lines, with the payment address as its
 * order_key, because the paid step looks that address up in links to find the waiting entry.
 */
#include "groupbuy/shop_hooks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/amounts.h"
#include "base/clock.h"
#include "base/log.h"
#include "groupbuy/groupbuy_book.h"
#include "groupbuy/overview_rows.h"
#include "ledger/ledger_book.h"
#include "records/json_members.h"

namespace qs::groupbuy {

namespace {

// When two items share a name, the first one decides. The pointer leads into menu and lasts no
// longer than that array stays unchanged.
const Json* first_menu_item(const Json& menu, std::string_view name) {
  if (!menu.is_array()) return nullptr;
  for (const Json& item : menu)
    if (item_name(item) == name) return &item;
  return nullptr;
}

Status save_or_log(const GroupBuyBook& book) {
  Status saved = save_groupbuy_book(book);
  if (!saved) log_line("groupbuy", "저장 실패: " + saved.message());
  return saved;
}

// A line's part of the order's amount by its quantity: qty/total of it, at
// the nearest satoshi (half away from zero), counted exactly.
Amount line_share(Amount paid, int64_t qty, __int128 total) {
  // Widened before multiplying, since the product of two 64-bit values may not fit in 64 bits.
  const __int128 scaled = static_cast<__int128>(paid.sats()) * qty;
  __int128 share = scaled / total;
  const __int128 rest = scaled % total;
  // The remainder has the sign of scaled, so its size is what counts. For 100 satoshi and 2 of 3
  // pieces, 200 / 3 gives 66 with rest 2; 2 * 2 >= 3 rounds the share up to 67.
  if (2 * (rest < 0 ? -rest : rest) >= total) share += scaled < 0 ? -1 : 1;
  return Amount::from_sats(static_cast<int64_t>(share));
}

}  // namespace

int64_t local_today_ymd(int64_t now) { return ledger::local_ymd(now, local_offset_minutes(now)); }

std::optional<std::string> closed_group_item(const Json& menu, const shop::OrderLines& lines, int64_t today) {
  if (!menu.is_array() || menu.empty()) return std::nullopt;
  for (const shop::OrderLine& line : lines) {
    const Json* item = first_menu_item(menu, line.name);
    if (item == nullptr) continue;
    // The deadline day itself is still open: a deadline equal to today passes.
    if (auto terms = group_terms(*item); terms && terms->deadline < today) return line.name;
  }
  return std::nullopt;
}

std::string group_closed_text(std::string_view item) { return "「" + std::string(item) + "」 공동구매는 마감됐어요."; }

Json groupbuy_stock_menu(const Json& menu) { return groupbuy_menu_with_left(*groupbuy_book_view(), menu); }

void link_order_to_wait(const std::string& order_key, int64_t id, const std::string& key) {
  std::lock_guard lock(groupbuy_lock());
  GroupBuyBook book = load_groupbuy_book();
  for (const Json& e : book_array(book.value, "wait")) {
    if (member_i64(e, "id") == id && member_text_is(e, "key", key) && member_text_is(e, "state", "offered")) {
      Json& links = book.value["links"];
      if (!links.is_object()) links = Json::object();
      links[order_key] = id;
      break;
    }
  }
  (void)save_or_log(book);
}

Status record_paid_group_lines(const Json& menu, const PaidGroupOrder& order) {
  std::lock_guard lock(groupbuy_lock());
  GroupBuyBook book = load_groupbuy_book();
  // Nothing is added to a book that could not be read; the caller gets the result of the save
  // call.
  if (!book.unreadable.empty()) return save_or_log(book);
  const std::string& address = order.address;
  if (!address.empty()) {
    const shop::OrderLines& lines = order.lines;
    __int128 total = 0;
    // Lines that are no group buy count too, so a group line takes just its part: 1 piece beside 3
    // others in a 400 satoshi order is booked at 100.
    for (const shop::OrderLine& line : lines) total += line.qty;
    Json& paid = book_array(book.value, "paid");
    for (const shop::OrderLine& line : lines) {
      const std::string& name = line.name;
      const Json* item = first_menu_item(menu, name);
      if (item == nullptr || !group_terms(*item)) continue;
      bool recorded = false;
      // Reporting the same payment again must not add a second entry.
      for (const Json& e : paid)
        recorded = recorded || (member_text_is(e, "order", address) && member_text_is(e, "item", name));
      if (recorded) continue;
      const int64_t qty = static_cast<int64_t>(std::min<uint64_t>(line.qty, INT64_MAX));
      // line_share divides by total, so an order whose quantities are all 0 gets an empty amount
      // instead.
      const Amount share = total == 0 ? Amount() : line_share(order.rvn, qty, total);
      Json entry = Json::object();
      entry["order"] = address;
      entry["item"] = name;
      entry["qty"] = qty;
      entry["rvn"] = amount_json(share);
      entry["at"] = order.at;
      entry["refunded"] = false;
      paid.push_back(std::move(entry));
    }
    const Json* links = json_member(book.value, "links");
    if (auto linked = links ? member_i64(*links, address) : std::nullopt) {
      for (Json& e : book_array(book.value, "wait")) {
        if (member_i64(e, "id") == *linked && member_text_is(e, "state", "offered")) {
          e["state"] = "paid";
          e["order"] = address;
        }
      }
    }
  }
  return save_or_log(book);
}

PaidGroupOrder order_from_quote(const std::string& address, const Json& quote) {
  const Json* rvn = json_member(quote, "rvn");
  const Json* items = json_member(quote, "items");
  return PaidGroupOrder{address, rvn && rvn->is_number() ? amount_from_json(*rvn).value_or(Amount()) : Amount(),
                        shop::stored_order_lines(items ? *items : Json()), member_int(quote, "quoted_at")};
}

std::optional<Json> groupbuy_ship_info(const std::string& order_key) {
  const GroupBuyBook book = load_groupbuy_book();
  const Json* ship = json_member(book.value, "ship");
  // contains comes first because indexing a const object needs the key to exist.
  if (ship == nullptr || !ship->is_object() || !ship->contains(order_key)) return std::nullopt;
  return (*ship)[order_key];
}

}  // namespace qs::groupbuy
