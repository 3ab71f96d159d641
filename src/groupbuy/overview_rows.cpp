/*
 * Turns the menu and the group buy book into the owner's rows without changing either.
 * groupbuy_menu_with_left comes first: it gives a menu copy whose stock is what remains, and
 * groupbuy_item_rows takes that copy, gathers an item's paid lines once and passes them to the
 * refund and order builders. groupbuy_problem_rows reports items whose settings do not hold.
 * Quantities are summed in 128 bits and clamped on the way out, so absurd stored numbers cannot
 * wrap around.
 */
#include "groupbuy/overview_rows.h"

#include <algorithm>
#include <limits>

#include "base/record_describe.h"
#include "groupbuy/groupbuy_book.h"
#include "groupbuy/waiting_list.h"
#include "records/json_members.h"

namespace qs::groupbuy {

namespace {

Json copy_or_null(const Json& v, std::string_view key) {
  const Json* m = json_member(v, key);
  return m ? *m : Json(nullptr);
}

// Only a real JSON true counts; a missing member, a number or the text "true" leaves the line
// unrefunded.
bool is_refunded(const Json& entry) {
  const Json* r = json_member(entry, "refunded");
  return r != nullptr && r->is_boolean() && r->get<bool>();
}

const Json& array_or_empty(const Json& book, std::string_view key) {
  // Static because the function returns a reference, which must outlive the call when the book has
  // no such array.
  static const Json kEmpty = Json::array();
  const Json* m = json_member(book, key);
  return m && m->is_array() ? *m : kEmpty;
}

int64_t saturate(__int128 v) {
  return static_cast<int64_t>(
      std::clamp<__int128>(v, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
}

}  // namespace

// The list names the fields that described_form works from, so a field added to the struct has to
// be added here too. The form is built on first use and then shared; the other row types below
// follow the same pattern.
BOOST_DESCRIBE_STRUCT(GbWaitingRow, (), (id, qty, name, contact, state, until))
const RecordForm<GbWaitingRow>& record_form(Tag<GbWaitingRow>) {
  using R = GbWaitingRow;
  static const RecordForm<R> form = described_form<R>("GbWaitingRow");
  return form;
}

BOOST_DESCRIBE_STRUCT(GbRefundRow, (), (order, qty, rvn))
const RecordForm<GbRefundRow>& record_form(Tag<GbRefundRow>) {
  using R = GbRefundRow;
  static const RecordForm<R> form = described_form<R>("GbRefundRow");
  return form;
}

BOOST_DESCRIBE_STRUCT(GbOrderRow, (), (order, qty, rvn, refunded, ship))
const RecordForm<GbOrderRow>& record_form(Tag<GbOrderRow>) {
  using R = GbOrderRow;
  static const RecordForm<R> form = described_form<R>("GbOrderRow");
  return form;
}

BOOST_DESCRIBE_STRUCT(GbItemRow, (), (item, pickup, deadline, min, paid_qty, left, state, waiting, refund_due, orders))
const RecordForm<GbItemRow>& record_form(Tag<GbItemRow>) {
  using R = GbItemRow;
  static const RecordForm<R> form = described_form<R>("GbItemRow");
  return form;
}

BOOST_DESCRIBE_STRUCT(GbProblemRow, (), (item, why))
const RecordForm<GbProblemRow>& record_form(Tag<GbProblemRow>) {
  static const RecordForm<GbProblemRow> form = described_form<GbProblemRow>("GbProblemRow");
  return form;
}

int64_t paid_qty(const Json& entry) { return member_int(entry, "qty"); }

// With a stock of 10, paid lines of 3 and 4 and a refunded line of 2, the copy shows 3. Ordinary
// items, and group-buy items without an integer stock, keep what they had.
Json groupbuy_menu_with_left(const Json& book, const Json& menu) {
  Json copy = menu;
  if (!copy.is_array()) return copy;
  const Json& paid = array_or_empty(book, "paid");
  for (Json& item : copy) {
    if (!group_terms(item)) continue;
    const auto stock = member_i64(item, "stock");
    if (!stock) continue;
    __int128 sold = 0;
    for (const Json& e : paid)
      if (member_text_is(e, "item", item_name(item)) && !is_refunded(e)) sold += paid_qty(e);
    // Overselling gives a negative remainder, which is stored as 0.
    item["stock"] = static_cast<uint64_t>(std::max<int64_t>(saturate(*stock - sold), 0));
  }
  return copy;
}

std::vector<GbWaitingRow> groupbuy_waiting_rows(const Json& book, std::string_view item) {
  std::vector<GbWaitingRow> rows;
  for (const Json& e : array_or_empty(book, "wait"))
    if (member_text_is(e, "item", item) && is_active_entry(e))
      rows.push_back({copy_or_null(e, "id"), copy_or_null(e, "qty"), copy_or_null(e, "name"),
                      copy_or_null(e, "contact"), copy_or_null(e, "state"), copy_or_null(e, "until")});
  return rows;
}

// Expects the paid lines of one item, already picked out by the caller; it does not look at the
// item name itself.
std::vector<GbRefundRow> groupbuy_refund_due_rows(const std::vector<Json>& paid_entries) {
  std::vector<GbRefundRow> rows;
  for (const Json& e : paid_entries)
    if (!is_refunded(e)) rows.push_back({copy_or_null(e, "order"), copy_or_null(e, "qty"), copy_or_null(e, "rvn")});
  return rows;
}

std::vector<GbOrderRow> groupbuy_order_rows(const std::vector<Json>& paid_entries, const Json& book) {
  std::vector<GbOrderRow> rows;
  const Json* ship = json_member(book, "ship");
  for (const Json& e : paid_entries) {
    std::string order(member_text(e, "order"));
    // Looked up before `order` is moved into the row below. A ship member that is not an object
    // counts as no waybill.
    Json waybill = ship && ship->is_object() && ship->contains(order) ? (*ship)[order] : Json(nullptr);
    rows.push_back({std::move(order), copy_or_null(e, "qty"), copy_or_null(e, "rvn"), copy_or_null(e, "refunded"),
                    std::move(waybill)});
  }
  return rows;
}

// The menu must already have sold pieces taken off, since `left` is read straight from its stock.
// Paid lines are matched by item name, so two menu items with the same name would show the same
// people.
std::vector<GbItemRow> groupbuy_item_rows(const Json& stock_menu, const Json& book, int64_t today) {
  std::vector<GbItemRow> rows;
  if (!stock_menu.is_array()) return rows;
  for (const Json& item : stock_menu) {
    const auto terms = group_terms(item);
    if (!terms) continue;
    const std::string_view name = item_name(item);
    std::vector<Json> paid;
    __int128 total = 0;
    for (const Json& e : array_or_empty(book, "paid"))
      if (member_text_is(e, "item", name)) {
        paid.push_back(e);
        // Refunded lines count here, although they do not reduce the remaining stock. Marking
        // refunds therefore never turns a finished item from "done" to "short".
        total += paid_qty(e);
      }
    // An item with no integer stock still gets a row, with nothing left; groupbuy_problem_rows
    // tells the owner why.
    const int64_t stock = member_i64(item, "stock").value_or(0);
    GbItemRow row;
    row.item = std::string(name);
    row.pickup = terms->pickup;
    row.deadline = terms->deadline;
    row.min = terms->minimum;
    row.paid_qty = saturate(total);
    row.left = stock >= 1 ? stock : 0;
    // The deadline day still belongs to the selling period. With a deadline of 20261025 and a
    // minimum of 5, on that day the item is "open" or, with nothing left, "full"; on 20261026 it
    // is "done" with 5 paid and "short" with 4.
    row.state = today <= terms->deadline ? (row.left > 0 ? "open" : "full")
                                         : (row.paid_qty >= terms->minimum ? "done" : "short");
    row.waiting = groupbuy_waiting_rows(book, name);
    if (row.state == "short") row.refund_due = groupbuy_refund_due_rows(paid);
    row.orders = groupbuy_order_rows(paid, book);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<GbProblemRow> groupbuy_problem_rows(const Json& menu) {
  std::vector<GbProblemRow> rows;
  if (!menu.is_array()) return rows;
  for (const Json& item : menu) {
    const Json* group = json_member(item, "group");
    // No `group` member means an ordinary item, not a problem.
    if (group == nullptr) continue;
    const std::string* pickup = member_str(*group, "pickup");
    const std::string* deadline = member_str(*group, "deadline");
    const auto p = pickup ? parse_ymd(*pickup) : std::nullopt;
    const auto d = deadline ? parse_ymd(*deadline) : std::nullopt;
    // Only the first failing check is reported, and the order matters: the dates can be compared
    // only once both have parsed.
    const char* why = nullptr;
    if (!p)
      why = "수령일을 2026-11-05 모양으로 적어 주세요.";
    else if (!d)
      why = "마감일을 2026-10-25 모양으로 적어 주세요.";
    else if (*d > *p)
      why = "마감일이 수령일보다 늦어요.";
    else if (!member_i64(item, "stock"))
      why = "공동구매는 최대 수량(남은 수량)을 적어야 해요.";
    if (why) rows.push_back({std::string(item_name(item)), why});
  }
  return rows;
}

}  // namespace qs::groupbuy
