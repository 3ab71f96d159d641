/*
 * Builds the JSON that a paired phone's views show from three sources: the node's RPC answers, the
 * sales ledger and the creation history. The shaping functions take JSON already at hand, while
 * phone_wallet_view, desk_sales_summary and desk_certificates fetch the data and pass it through
 * them. Missing or mistyped numbers become 0 and missing certificate members become null, so a
 * view keeps its shape.
 */
#include "pairing/desk_views.h"

#include <limits>

#include "base/json.h"
#include "base/record_write.h"
#include "creation/history_steps.h"
#include "ledger/ledger_book.h"
#include "ledger/ledger_summary.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"
#include "records/orderings.h"

namespace qs::pairing {

namespace {

// Every number as a double (whole numbers too), anything else 0.
double number_as_double(const Json* value) { return json_f64(value).value_or(0.0); }

Json member_or_null(const Json& entry, std::string_view key) {
  const Json* v = json_member(entry, key);
  return v ? *v : Json(nullptr);
}

// Seconds to milliseconds; 0 for a missing, fractional or unrepresentable time.
int64_t history_ms(const Json& entry) {
  // Whole seconds such as 1700000000 become 1700000000000; the checked multiplication keeps a huge
  // stored value from overflowing a signed integer.
  const auto secs = member_i64(entry, "done_at");
  int64_t ms = 0;
  if (!secs || __builtin_mul_overflow(*secs, int64_t{1000}, &ms)) return 0;
  return ms;
}

}  // namespace

Json phone_asset_list(const Json& assets) {
  Json out = Json::array();
  if (!assets.is_object()) return out;
  for (const auto& [name, amount] : assets.items()) {
    if (name.ends_with('!')) continue;
    out.push_back(Json{{"name", name}, {"amount", number_as_double(&amount)}});
  }
  return out;
}

Json phone_wallet_view_of(const Json& balance, const Result<Json>& assets) {
  // A failed asset call is passed on as null, which gives an empty list, so the balance is still
  // shown.
  Json list = phone_asset_list(assets ? *assets : Json(nullptr));
  std::vector<Json> rows(list.begin(), list.end());
  sort_by_name(rows);
  Json sorted = Json::array();
  for (auto& r : rows) sorted.push_back(std::move(r));
  return Json{{"balance_rvn", number_as_double(&balance)}, {"assets", std::move(sorted)}};
}

Result<Json> phone_wallet_view() {
  auto balance = node_rpc("getbalance", Json::array());
  if (!balance) return std::move(balance).take_error();
  // The asset result goes in unchecked because phone_wallet_view_of accepts a failed one.
  return phone_wallet_view_of(*balance, node_rpc("listmyassets", Json::array()));
}

Json sales_total_entry(const Json& summary) {
  return Json{{"rvn", number_as_double(json_member(summary, "total_rvn"))},
              {"count", member_i64(summary, "sales").value_or(0)}};
}

Json desk_sales_summary(int64_t now_ms, int64_t tz_offset_min) {
  const int64_t today = ledger::local_ymd(now_ms / 1000, tz_offset_min);
  // The day is one number, year, month and day in decimal: 20240517 / 100 * 100 + 1 gives
  // 20240501, the first of that month.
  const int64_t first = today / 100 * 100 + 1;
  // Both totals end on today; starting from today as well makes the range a single day.
  const auto total = [&](int64_t from) {
    return sales_total_entry(record_json(ledger::ledger_range(from, today, tz_offset_min, std::nullopt)));
  };
  return Json{{"today", total(today)}, {"month", total(first)}};
}

Json certificate_list_for_phone(const Json& history) {
  Json out = Json::array();
  if (!history.is_array()) return out;
  for (const Json& entry : history) {
    if (!member_text_is(entry, "kind", "certificate")) continue;
    out.push_back(Json{{"id", member_or_null(entry, "id")},
                       {"name", member_or_null(entry, "title")},
                       {"date", history_ms(entry)},
                       {"count", member_or_null(entry, "count")}});
  }
  return out;
}

Result<Json> desk_certificates() {
  auto history = creation::list_create_history();
  if (!history) return std::move(history).take_error();
  return certificate_list_for_phone(*history);
}

}  // namespace qs::pairing
