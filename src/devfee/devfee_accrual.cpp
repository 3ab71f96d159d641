#include "devfee/devfee_accrual.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>

#include "base/amounts.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/json_file.h"
#include "base/log.h"
#include "base/text.h"
#include "devfee/devfee_address.h"
#include "devfee/devfee_ledger.h"
#include "node_rpc/node_rpc.h"
#include "runtime/runtime.h"

namespace qs::devfee {

namespace {

constexpr Amount kOneSatoshi = Amount::from_sats(1);

int64_t accrual_now() { return std::max<int64_t>(now_unix(), 0); }

// The ledger to change: a missing file starts a new one; a file that cannot
// be read, is not JSON or is not an object is left alone (the payment holds
// settlement on it until a person looks).
std::optional<Json> accrual_ledger() {
  JsonFileRead r = read_json_file(devfee_ledger_path(), kBookMost);
  if (r.missing()) return new_devfee_ledger();
  if (r.ok() && r.value.is_object()) return std::move(r.value);
  return std::nullopt;
}

void accrual_not_saved() {
  std::fprintf(stderr, "%s\n", std::string(kAccrualNotSavedText).c_str());
  log_line("devfee", kAccrualNotSavedText);
}

struct AccrualPrice {
  Json usd_per_rvn = nullptr;
  std::string price_src;
};

AccrualPrice accrual_price(const UsdPriceLookup& usd_price) {
  AccrualPrice out;
  Result<Json> answer = usd_price ? usd_price() : Result<Json>(fail("no price source"));
  if (!answer) {
    out.price_src = std::string(kPriceMissingPrefix) + answer.message();
    return out;
  }
  const Json& a = *answer;
  if (!a.is_object()) return out;
  if (auto rate = a.find("rate"); rate != a.end() && rate->is_number()) out.usd_per_rvn = rate->get<double>();
  if (auto sources = a.find("sources"); sources != a.end() && sources->is_array()) {
    for (const Json& s : *sources) {
      if (!s.is_string()) continue;
      if (!out.price_src.empty()) out.price_src += "·";
      out.price_src += s.get<std::string>();
    }
  }
  return out;
}

bool history_has_key(const Json& ledger, std::string_view key) {
  const auto h = ledger.find("history");
  if (h == ledger.end() || !h->is_array()) return false;
  return std::any_of(h->begin(), h->end(), [&](const Json& e) {
    if (!e.is_object()) return false;
    const auto order = e.find("order");
    return order != e.end() && order->is_string() && order->get_ref<const std::string&>() == key;
  });
}

}  // namespace

void devfee_accrue_sale(std::string_view key, Amount fee, const UsdPriceLookup& usd_price) {
  if (!fee.is_positive()) return;
  const AccrualPrice price = accrual_price(usd_price);

  std::lock_guard lock(devfee_ledger_lock());
  std::optional<Json> ledger = accrual_ledger();
  if (!ledger) {
    accrual_not_saved();
    return;
  }
  Json& l = *ledger;
  if (history_has_key(l, key)) return;
  l["owed"] = amount_json(ledger_amount(l, "owed") + fee);
  if (auto h = l.find("history"); h != l.end() && h->is_array()) {
    Json entry = Json::object();
    entry["order"] = std::string(key);
    entry["rvn"] = amount_json(fee);
    entry["at"] = accrual_now();
    entry["usd_per_rvn"] = price.usd_per_rvn;
    entry["price_src"] = price.price_src;
    h->push_back(std::move(entry));
    if (h->size() > kHistoryLimit) {
      const auto drop = static_cast<std::ptrdiff_t>(h->size() - kHistoryLimit);
      auto& items = h->get_ref<Json::array_t&>();
      items.erase(items.begin(), items.begin() + drop);
    }
  }
  if (!devfee_ledger_save(l)) accrual_not_saved();
}

Amount devfee_accrue_refund(Amount refunded) {
  if (!refunded.is_positive()) return Amount();
  std::lock_guard lock(devfee_ledger_lock());
  std::optional<Json> ledger = accrual_ledger();
  if (!ledger) return Amount();
  Json& l = *ledger;
  const auto owed_it = l.find("owed");
  if (owed_it == l.end() || !owed_it->is_number()) return Amount();
  const Amount owed = ledger_amount(l, "owed");
  if (!owed.is_positive()) return Amount();
  const Amount back = std::min(refunded.times(kDevfeeRate).value_or(owed), owed);
  l["owed"] = amount_json(owed - back);
  if (auto h = l.find("history"); h != l.end() && h->is_array()) {
    Json entry = Json::object();
    entry["order"] = "refund";
    entry["rvn"] = amount_json(-back);
    entry["at"] = accrual_now();
    h->push_back(std::move(entry));
  }
  if (!devfee_ledger_save(l)) return Amount();
  return back;
}

bool vout_pays_address(const Json& outputs, Amount amount, std::string_view address) {
  if (!outputs.is_array()) return false;
  for (const Json& o : outputs) {
    if (!o.is_object()) continue;
    if (ledger_amount(o, "value") + kOneSatoshi < amount) continue;
    const auto spk = o.find("scriptPubKey");
    if (spk == o.end() || !spk->is_object()) continue;
    const auto addresses = spk->find("addresses");
    if (addresses == spk->end() || !addresses->is_array()) continue;
    for (const Json& a : *addresses)
      if (a.is_string() && a.get_ref<const std::string&>() == address) return true;
  }
  return false;
}

FeeOutputCheck devfee_payment_vout(std::string_view txid, Amount fee) {
  if (trim_unicode_ws(txid).empty()) return FeeOutputCheck::undecided;
  Result<Json> tx = node_rpc("getrawtransaction", Json::array({std::string(txid), 1}));
  if (!tx || !tx->is_object()) return FeeOutputCheck::undecided;
  const auto vout = tx->find("vout");
  if (vout == tx->end() || !vout->is_array()) return FeeOutputCheck::undecided;
  return vout_pays_address(*vout, fee, devfee_address()) ? FeeOutputCheck::paid : FeeOutputCheck::not_paid;
}

void order_devfee_run(const std::vector<PaidOrderFee>& items, const UsdPriceLookup& usd_price) {
  for (const PaidOrderFee& item : items) {
    const FeeOutputCheck outcome = devfee_payment_vout(item.txid, item.fee);
    if (outcome == FeeOutputCheck::paid) continue;
    if (outcome == FeeOutputCheck::undecided && item.fee.is_positive() &&
        item.order_amount + item.fee > item.paid + kOneSatoshi)
      continue;
    devfee_accrue_sale(item.order_id, item.fee, usd_price);
  }
}

void start_order_devfee_task(std::vector<PaidOrderFee> items, UsdPriceLookup usd_price) {
  if (items.empty()) return;
  rt_spawn([items = std::move(items), usd_price = std::move(usd_price)] { order_devfee_run(items, usd_price); });
}

}  // namespace qs::devfee
