/*
 * Answers one assistant tool by name with raw JSON, gathered from node calls, the sales ledger,
 * the shop profile and other subsystems. tavik_run_tool fixes the current time and the owner's
 * local date once, then hands over to one helper or subsystem read per name. Failures take two
 * forms: some reads pass their error on, others turn it into a null, a zero or a status word
 * inside a successful answer. shape_tool_facts later picks its members out of this JSON by key, so
 * the key names on both sides must agree.
 */
#include "assistant/tool_data.h"

#include <algorithm>
#include <future>
#include <memory>
#include <optional>

#include "assistant/consent_audit.h"
#include "backup/backup_survey.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/record_write.h"
#include "chain/chain_overview.h"
#include "chain/chain_security.h"
#include "chain/chain_summary.h"
#include "chain/network_state.h"
#include "devfee/devfee_ledger.h"
#include "groupbuy/owner_commands.h"
#include "ledger/ledger_book.h"
#include "ledger/ledger_summary.h"
#include "ledger/pending_quotes.h"
#include "node/node_conf.h"
#include "node_rpc/node_rpc.h"
#include "prices/rvn_price.h"
#include "runtime/runtime.h"
#include "shop/shop_profile.h"

namespace qs::assistant {

namespace {

// A JSON integer that fits a signed 64-bit integer.
std::optional<int64_t> signed_integer(const Json& object, std::string_view name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  // Unsigned values are tested first because the plain integer test also accepts them, and one
  // above INT64_MAX would turn negative in the cast; such a value counts as absent.
  if (it->is_number_unsigned()) {
    const auto n = it->get<uint64_t>();
    if (n > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  if (it->is_number_integer()) return it->get<int64_t>();
  return std::nullopt;
}

double number_or_zero(const Result<Json>& answer) {
  return answer && answer->is_number() ? answer->get<double>() : 0.0;
}

// Gives the array's length, so that the elements themselves go no further. A missing or non-array
// member gives null, which stays distinct from 0 for an empty array.
Json element_count(const Json& object, std::string_view name) {
  auto it = object.find(name);
  return it != object.end() && it->is_array() ? Json(it->size()) : Json();
}

Json copy_or_null(const Json& object, std::string_view name) {
  auto it = object.find(name);
  return it != object.end() ? *it : Json();
}

Result<Json> wallet_lock_facts() {
  auto info = node_rpc("getwalletinfo", Json::array());
  if (!info) return info;
  // The node reports unlocked_until only for an encrypted wallet, so its absence means there is no
  // lock. Absent gives encrypted false, unlocked true; 0 gives encrypted true, unlocked false;
  // 1700000000 gives true for both.
  const std::optional<int64_t> until = signed_integer(*info, "unlocked_until");
  Json out = Json::object();
  out["encrypted"] = until.has_value();
  out["unlocked"] = !until || *until != 0;
  out["unlocked_until"] = until ? Json(*until) : Json();
  return out;
}

Result<Json> wallet_balance_facts() {
  // The two balance calls overlap to save a round trip. The task shares ownership of the slot it
  // fills, and the slot may be read only after the wait. An error from getbalance fails the tool,
  // while one from getunconfirmedbalance becomes 0.0.
  auto unconfirmed = std::make_shared<std::optional<Result<Json>>>();
  std::future<void> other = rt_spawn_blocking(
      [unconfirmed] { unconfirmed->emplace(node_rpc("getunconfirmedbalance", Json::array())); });
  auto confirmed = node_rpc("getbalance", Json::array());
  other.wait();
  if (!confirmed) return confirmed;
  Json out = Json::object();
  out["confirmed"] = number_or_zero(confirmed);
  out["unconfirmed"] = *unconfirmed ? number_or_zero(**unconfirmed) : 0.0;
  return out;
}

Result<Json> recent_transactions_facts(const Json& args) {
  // Stays 5 when count is missing, negative or not an integer, the same default that
  // shape_tool_facts uses for its own cut.
  uint32_t count = 5;
  if (args.is_object())
    if (auto it = args.find("count"); it != args.end() && it->is_number_integer() &&
                                      (it->is_number_unsigned() || it->get<int64_t>() >= 0))
      count = static_cast<uint32_t>(it->get<uint64_t>());
  auto listed = node_rpc("listtransactions", Json::array({"*", count, 0, true}));
  if (!listed || !listed->is_array()) return listed;
  // A send the sales ledger booked as a refund is named so.
  const int64_t now = now_unix();
  // The node knows a refund only as a send, so the ledger's refund txids decide. The read covers
  // the UTC dates from 15 days ago to today; a refund booked earlier keeps the category "send".
  std::vector<std::string> refunds;
  for (const Json& row :
       ledger::ledger_read(ledger::local_ymd(now - 15 * 86'400, 0), ledger::local_ymd(now, 0), 0, std::nullopt))
    if (row.is_object() && row.value("kind", "") == "refund" && row.contains("txid") && row["txid"].is_string())
      refunds.push_back(row["txid"].get<std::string>());
  for (Json& entry : *listed)
    if (entry.is_object() && entry.value("category", "") == "send" && entry.contains("txid") &&
        entry["txid"].is_string() &&
        std::find(refunds.begin(), refunds.end(), entry["txid"].get<std::string>()) != refunds.end())
      entry["category"] = "refund";
  return listed;
}

Json ledger_facts(const Json& args, int64_t tz, int64_t today, bool with_pending) {
  const Json shop = shop::load_shop_json();
  if (!shop.is_object() || shop.empty()) return Json{{"status", "no_data"}};
  // Each bound falls back to today on its own: without arguments the range is the single day
  // today, and with only from given it runs from that date to today.
  const int64_t from = signed_integer(args, "from").value_or(today);
  const int64_t to = signed_integer(args, "to").value_or(today);
  Json summary = record_json(ledger::ledger_range(from, to, tz, std::nullopt));
  if (with_pending) {
    auto pending = ledger::ledger_pending();
    // A failed read of the pending quotes marks just this member, so the sales summary still
    // reaches the owner.
    summary["pending"] = pending ? record_json(*pending) : Json{{"status", "no_data"}};
  }
  return summary;
}

Result<Json> groupbuy_facts(int64_t today, int64_t now) {
  const Json shop = shop::load_shop_json();
  // The iterator may be compared with end() only when shop is an object, hence the repeated test
  // on the next line. Without a menu the overview runs on an empty array.
  auto it = shop.is_object() ? shop.find("menu") : shop.end();
  const Json menu = shop.is_object() && it != shop.end() ? *it : Json::array();
  auto overview = groupbuy::gb_overview(menu, today, now);
  if (!overview) return overview;
  const Json& g = *overview;
  Json out = Json::object();
  out["items"] = g.is_object() ? element_count(g, "items") : Json();
  out["problems"] = g.is_object() ? element_count(g, "problems") : Json();
  out["to_ship"] = g.is_object() ? copy_or_null(g, "to_ship") : Json();
  out["refund_due"] = g.is_object() ? copy_or_null(g, "refund_due") : Json();
  return out;
}

}  // namespace

Result<Json> tavik_run_tool(std::string_view name, const Json& args, int64_t tz) {
  // A clock before 1970 is held at 0, so the date and the group-buy overview never start from a
  // negative time.
  const int64_t now = std::max<int64_t>(now_unix(), 0);
  const int64_t today = ledger::local_ymd(now, tz);
  if (name == "lock") return wallet_lock_facts();
  if (name == "wallet_balance") return wallet_balance_facts();
  if (name == "recent_transactions") return recent_transactions_facts(args);
  if (name == "node_status") return chain::chain_summary();
  if (name == "chain_overview") {
    auto overview = chain::chain_overview();
    if (!overview) return std::move(overview).take_error();
    return record_json(*overview);
  }
  if (name == "security_rank") return record_json(chain::security_summary());
  if (name == "node_reach") {
    auto peers = node_rpc("getpeerinfo", Json::array());
    // A failed peer call is an answer here and not an error: "unknown" is one of the state words
    // the shaping step lets through.
    if (!peers) return Json{{"state", "unknown"}};
    return record_json(chain::peer_reachability(*peers));
  }
  if (name == "rvn_price_krw") {
    auto price = prices::rvn_price_in("KRW");
    if (!price) return std::move(price).take_error();
    return record_json(*price);
  }
  if (name == "shop_sales") return ledger_facts(args, tz, today, false);
  if (name == "shop_orders") return ledger_facts(args, tz, today, true);
  if (name == "fee_status") return record_json(devfee::devfee_status());
  if (name == "backup_status") return record_json(backup::backup_status());
  if (name == "settings_status") {
    const Json conf = record_json(node::conf_read());
    return copy_or_null(conf, "values");
  }
  if (name == "groupbuy_status") return groupbuy_facts(today, now);
  // Reached by names that match no branch, among them the prepare tools, which have no data to
  // read.
  return fail(std::string(kToolArgsText));
}

}  // namespace qs::assistant
