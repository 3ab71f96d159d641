#include "shop/order_payments.h"

#include <cmath>

#include "node_rpc/node_rpc.h"
#include "records/json_members.h"
#include "shop/price_source.h"

namespace qs::shop {

namespace {

Json copied(const Json& tx, const char* key) {
  const Json* v = json_member(tx, key);
  return v ? *v : Json(nullptr);
}

bool order_receipt(const Json& tx, const std::string& address) {
  if (!member_text_is(tx, "category", "receive")) return false;
  if (!address.empty()) return member_text_is(tx, "address", address);
  const std::string* label = member_str(tx, "label");
  return label && (*label == "order" || label->starts_with("sell:"));
}

double small_payment_limit() {
  auto price = price_source()->rvn_price_in("KRW");
  if (!price) return 0;
  auto rate = member_f64(*price, "rate");
  return rate && *rate > 0 ? kSmallPaymentKrw / *rate : 0;
}

}  // namespace

Json order_payment_entries(const Json& transactions, const std::string& address, std::uint32_t min_conf,
                           double limit, bool online) {
  Json payments = Json::array();
  if (transactions.is_array())
    for (const Json& tx : transactions) {
      if (!order_receipt(tx, address)) continue;
      const std::int64_t confirmations = member_i64(tx, "confirmations").value_or(0);
      const double amount = member_f64(tx, "amount").value_or(0.0);
      const Json* conflicts_list = json_member(tx, "walletconflicts");
      const std::size_t conflicts = conflicts_list && conflicts_list->is_array() ? conflicts_list->size() : 0;
      Json p = Json::object();
      for (const char* key : {"txid", "address", "amount", "asset_name", "label", "time"}) p[key] = copied(tx, key);
      p["confirmations"] = confirmations;
      p["settled"] = confirmations >= static_cast<std::int64_t>(min_conf);
      p["conflicts"] = conflicts;
      p["clean_unconfirmed"] = conflicts == 0 && confirmations == 0;
      p["accept_now"] =
          confirmations > 0 || (limit > 0 && conflicts == 0 && online && std::fabs(amount) <= limit);
      p["message"] = copied(tx, "message");
      payments.push_back(std::move(p));
    }
  Json out = Json::object();
  out["payments"] = std::move(payments);
  return out;
}

Result<Json> check_order_payments(const std::string& address, std::uint32_t min_conf) {
  auto transactions = node_rpc("listtransactions", Json::array({"*", 100, 0, true}));
  if (!transactions) return std::move(transactions).take_error();
  auto peers = node_rpc("getconnectioncount", Json::array());
  const bool online = peers && json_i64(&*peers).value_or(0) > 0;
  return order_payment_entries(*transactions, address, min_conf, small_payment_limit(), online);
}

}  // namespace qs::shop
