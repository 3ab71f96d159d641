#pragma once
// The owner's overview rows of the group buys and each group-buy item's
// remaining stock. Read-only over their inputs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"

namespace qs::groupbuy {

// The book's own values are copied as stored (null when missing).
struct GbWaitingRow {
  Json id, qty, name, contact, state, until;
};
const RecordForm<GbWaitingRow>& record_form(Tag<GbWaitingRow>);

struct GbRefundRow {
  Json order, qty, rvn;
};
const RecordForm<GbRefundRow>& record_form(Tag<GbRefundRow>);

struct GbOrderRow {
  std::string order;
  Json qty, rvn, refunded;
  Json ship;  // the waybill as the book keeps it, null when none
};
const RecordForm<GbOrderRow>& record_form(Tag<GbOrderRow>);

// One group-buy item of the menu: its terms, what was paid, what is left,
// its state ("open", "full", "done" or "short") and its people.
struct GbItemRow {
  std::string item;
  int64_t pickup = 0;
  int64_t deadline = 0;
  int64_t min = 0;
  int64_t paid_qty = 0;
  int64_t left = 0;
  std::string state;
  std::vector<GbWaitingRow> waiting;
  std::vector<GbRefundRow> refund_due;  // only while "short"
  std::vector<GbOrderRow> orders;
};
const RecordForm<GbItemRow>& record_form(Tag<GbItemRow>);

struct GbProblemRow {
  std::string item;
  std::string why;
};
const RecordForm<GbProblemRow>& record_form(Tag<GbProblemRow>);

// A copy of the menu whose group-buy items' integer `stock` has the paid,
// not refunded quantity taken off (never below 0).
Json groupbuy_menu_with_left(const Json& book, const Json& menu);

// One row per group-buy item of the stock menu, in menu order.
std::vector<GbItemRow> groupbuy_item_rows(const Json& stock_menu, const Json& book, int64_t today);
// The menu items whose `group` cannot be used, each with why.
std::vector<GbProblemRow> groupbuy_problem_rows(const Json& menu);

std::vector<GbWaitingRow> groupbuy_waiting_rows(const Json& book, std::string_view item);
std::vector<GbRefundRow> groupbuy_refund_due_rows(const std::vector<Json>& paid_entries);
std::vector<GbOrderRow> groupbuy_order_rows(const std::vector<Json>& paid_entries, const Json& book);

// Sum of the line quantities that count: qty as an integer, 0 otherwise.
int64_t paid_qty(const Json& entry);

}  // namespace qs::groupbuy
