/*
 * Cuts a tool's raw JSON down to facts that can be shown. shape_tool_facts first copies the
 * numbers and booleans on the tool's key list, then a branch for that tool adds derived members,
 * and a last check turns an empty outcome into "no_data". Strings get through only by matching a
 * fixed word list or as constants written here. The small readers take a pointer that may be null
 * and answer null or nothing for a wrong type, so lookups chain without checks in between.
 */
#include "assistant/tool_facts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "base/json.h"

namespace qs::assistant {

namespace {

using Keys = std::vector<std::string_view>;

// Returns null for tools whose facts are built wholly in their own branch, such as shop_orders.
// The lists are static, so the returned pointer stays valid. No list may name "status", since the
// copy loop would then overwrite the status set before it.
const Keys* kept_keys(std::string_view name) {
  static const Keys wallet = {"confirmed", "unconfirmed"};
  static const Keys sales = {"from", "to", "sales", "refunds", "total", "total_rvn", "mixed_currency", "unreadable_rows"};
  static const Keys node = {"blocks", "headers", "progress", "peers", "synced", "behind_honest"};
  static const Keys price = {"rate", "unstable", "direct"};
  static const Keys fee = {"owed", "sent_total", "count", "rate", "ready"};
  static const Keys chain = {"blocks", "headers",    "progress",      "synced",        "peers", "tip_time",
                             "hashrate_hs", "difficulty", "mempool_count", "mempool_bytes", "as_of"};
  static const Keys security = {"attack_cost_usd_hour", "hashrate_hs", "market_cap_usd", "nicehash_ratio", "rank",
                                "coin_count",           "as_of",       "fetched_at",     "refresh_failed"};
  static const Keys reach = {"inbound", "total"};
  static const Keys settings = {"upnp", "maxconnections", "dbcache", "maxmempool", "prune", "assetindex", "addressindex"};
  static const Keys groupbuy = {"items", "problems", "to_ship", "refund_due"};
  if (name == "wallet_balance") return &wallet;
  if (name == "shop_sales") return &sales;
  if (name == "node_status") return &node;
  if (name == "rvn_price_krw") return &price;
  if (name == "fee_status") return &fee;
  if (name == "chain_overview") return &chain;
  if (name == "security_rank") return &security;
  if (name == "node_reach") return &reach;
  if (name == "settings_status") return &settings;
  if (name == "groupbuy_status") return &groupbuy;
  return nullptr;
}

// The pointer looks into the object passed in, so it must not outlive that object. A member
// holding JSON null still gives a non-null pointer; the typed readers turn it away.
const Json* field_of(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

bool text_is(const Json* value, std::string_view text) {
  return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

// A JSON integer that fits a signed 64-bit integer.
std::optional<int64_t> as_integer(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto n = value->get<uint64_t>();
    if (n > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  return std::nullopt;
}

// A non-negative JSON integer.
std::optional<uint64_t> as_count(const Json* value) {
  // The integer test accepts signed and unsigned values alike. Signed ones need the check below,
  // as -1 cast to uint64_t would become a huge count.
  if (!value || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  const auto n = value->get<int64_t>();
  if (n < 0) return std::nullopt;
  return static_cast<uint64_t>(n);
}

Json integer_or_null(const Json* value) {
  auto n = as_integer(value);
  return n ? Json(*n) : Json();
}

Json count_or_null(const Json* value) {
  auto n = as_count(value);
  return n ? Json(*n) : Json();
}

Json order_entry(std::string_view status, const Json* at) {
  return Json{{"status", std::string(status)}, {"at", integer_or_null(at)}};
}

// Expects an entry made by order_entry, where "at" is always present as an integer or null. Null
// reads as 0, which puts undated entries behind those with a positive time.
int64_t entry_time(const Json& entry) { return entry["at"].is_null() ? 0 : entry["at"].get<int64_t>(); }

constexpr std::array<std::string_view, 6> kCurrencies = {"KRW", "USD", "JPY", "CNY", "EUR", "RVN"};
constexpr std::array<std::string_view, 6> kCategories = {"send", "refund", "orphan", "receive", "generate", "immature"};

}  // namespace

Json summarize_transaction(const Json& entry) {
  const Json* category = field_of(entry, "category");
  // A category outside the list becomes "unknown", so no text from the raw entry passes through
  // unchecked.
  const bool known = category && category->is_string() &&
                     std::find(kCategories.begin(), kCategories.end(), category->get_ref<const std::string&>()) !=
                         kCategories.end();
  const Json* amount = field_of(entry, "amount");
  Json out = Json::object();
  out["category"] = known ? *category : Json("unknown");
  out["amount"] = amount && amount->is_number() ? Json(amount->get<double>()) : Json();
  out["confirmations"] = integer_or_null(field_of(entry, "confirmations"));
  out["time"] = integer_or_null(field_of(entry, "time"));
  return out;
}

Json shape_tool_facts(std::string_view name, const Json& raw, const Json& args) {
  const Json no_data{{"status", "no_data"}};
  if (text_is(field_of(raw, "status"), "no_data")) return no_data;
  Json facts{{"status", "ok"}};
  // Set once a listed key is really copied. The branches that add a source or a time test it,
  // because those constants alone would make an answer without data look like "ok".
  bool copied = false;
  if (const Keys* keys = kept_keys(name))
    for (std::string_view key : *keys)
      if (const Json* value = field_of(raw, key); value && (value->is_number() || value->is_boolean())) {
        facts[std::string(key)] = *value;
        copied = true;
      }
  const uint64_t count = as_count(field_of(args, "count")).value_or(5);

  if (name == "security_rank" && copied) {
    facts["source"] = "crypto51";
    // Carries an age warning over from the raw status. Any other raw status leaves "ok" in place.
    for (std::string_view old : {"very_stale", "stale"})
      if (text_is(field_of(raw, "status"), old)) facts["status"] = std::string(old);
  } else if (name == "rvn_price_krw" && copied) {
    // The time of shaping, not a time taken from the raw price.
    facts["as_of"] = std::max<int64_t>(now_unix(), 0);
    facts["source"] = "exchanges";
  } else if (name == "chain_overview" && copied) {
    facts["source"] = "own_node";
    facts["not_yet_readable"] = Json::array({"rich_list", "asset_holders", "address_rank"});
  } else if (name == "node_reach") {
    for (std::string_view state : {"unknown", "not_seen", "receiving"})
      if (text_is(field_of(raw, "state"), state)) facts["state"] = std::string(state);
  } else if (name == "shop_sales") {
    const auto unreadable = as_count(field_of(raw, "unreadable_rows"));
    const Json* mixed = field_of(raw, "mixed_currency");
    // A sum over mixed currencies or with unreadable rows would mislead, so total becomes null
    // while the other figures stay. Null also keeps the RVN step below from filling it in again,
    // as that step needs a number. A shop in RVN with total 0 and total_rvn 250 ends with total
    // 250.
    if ((mixed && mixed->is_boolean() && mixed->get<bool>()) || (unreadable && *unreadable > 0)) facts["total"] = nullptr;
    if (const Json* currency = field_of(raw, "currency"); currency && currency->is_string() &&
        std::find(kCurrencies.begin(), kCurrencies.end(), currency->get_ref<const std::string&>()) != kCurrencies.end())
      facts["currency"] = *currency;
    // A shop priced in RVN books no amount in a currency: its total is the RVN sum.
    if (text_is(field_of(raw, "currency"), "RVN") && facts.contains("total") && facts["total"].is_number())
      if (const Json* rvn = field_of(raw, "total_rvn"); rvn && rvn->is_number()) facts["total"] = *rvn;
  } else if (name == "shop_orders") {
    // May be the {"status":"no_data"} object left by a failed quote read; the awaiting_payment
    // count is then null and no pending order is listed.
    const Json* pending = field_of(raw, "pending");
    facts["counts"] = Json{{"paid_today", count_or_null(field_of(raw, "sales"))},
                           {"refunded_today", count_or_null(field_of(raw, "refunds"))},
                           {"awaiting_payment", count_or_null(pending ? field_of(*pending, "count") : nullptr)}};
    std::vector<Json> entries;
    if (const Json* rows = field_of(raw, "rows"); rows && rows->is_array())
      for (const Json& row : *rows)
        for (std::string_view kind : {"sale", "refund"})
          if (text_is(field_of(row, "kind"), kind)) entries.push_back(order_entry(kind, field_of(row, "at")));
    if (const Json* orders = pending ? field_of(*pending, "orders") : nullptr; orders && orders->is_array())
      for (const Json& order : *orders) entries.push_back(order_entry("awaiting_payment", field_of(order, "quoted_at")));
    // Newest first, and the cut to count must follow the sort to keep the latest. Times 300, null,
    // 500 become 500, 300, null, and count 2 drops the null. Equal times keep ledger rows ahead of
    // pending orders.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Json& a, const Json& b) { return entry_time(a) > entry_time(b); });
    if (entries.size() > count) entries.resize(count);
    facts["recent"] = Json::array();
    for (Json& e : entries) facts["recent"].push_back(std::move(e));
  } else if (name == "backup_status") {
    const Json* last = field_of(raw, "last");
    facts["last_success_at"] = integer_or_null(last ? field_of(*last, "at") : nullptr);
    // Needed here because the null member already makes facts larger than one, so the closing size
    // check would not catch it.
    if (facts["last_success_at"].is_null()) facts["status"] = "no_data";
  } else if (name == "recent_transactions") {
    if (!raw.is_array()) return no_data;
    Json recent = Json::array();
    // listtransactions puts the newest entry last, so walking backwards gives newest first. With
    // five entries and count 2 the result is raw[4], raw[3]. An empty array keeps "ok" with an
    // empty list, which tells no transactions apart from no data.
    for (size_t i = raw.size(); i > 0 && recent.size() < count; --i) recent.push_back(summarize_transaction(raw[i - 1]));
    facts["recent"] = std::move(recent);
  }
  // A single member means only the status is there, so nothing usable was found.
  if (facts.size() == 1) facts["status"] = "no_data";
  return facts;
}

}  // namespace qs::assistant
