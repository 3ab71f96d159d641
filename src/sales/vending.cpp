/*
 * Answers two questions for the shop without sending anything: which assets can be offered, and
 * which payments have reached the offers' addresses. Both functions query the wallet or the node,
 * pass a failed query on as their error, and otherwise filter the reply into rows. The record
 * forms say how those rows are written out.
 */
#include "sales/vending.h"

#include <algorithm>
#include <climits>

#include "base/record_describe.h"
#include "node_rpc/node_rpc.h"
#include "records/typed_orderings.h"
#include "sales/auto_fulfil.h"
#include "sales/sale_send.h"
#include "wallet/wallet_queries.h"

namespace qs::sales {

// The form is made from the members listed here, so a member added to the struct must be added to
// this list too or it stays out of the answer.
BOOST_DESCRIBE_STRUCT(SellableAsset, (), (name, amount, ipfs_hash))
const RecordForm<SellableAsset>& record_form(Tag<SellableAsset>) {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const RecordForm<SellableAsset> form = described_form<SellableAsset>("SellableAsset");
  return form;
}

BOOST_DESCRIBE_STRUCT(Sellable, (), (assets))
const RecordForm<Sellable>& record_form(Tag<Sellable>) {
  static const RecordForm<Sellable> form = described_form<Sellable>("Sellable");
  return form;
}

BOOST_DESCRIBE_STRUCT(SaleRow, (),
                      (txid, vout, address, paid, time, confirmations, settled, asset, qty, price, currency))
const RecordForm<SaleRow>& record_form(Tag<SaleRow>) {
  using R = SaleRow;
  static const RecordForm<R> form = described_form<R>("SaleRow");
  return form;
}

BOOST_DESCRIBE_STRUCT(PendingSales, (), (sales))
const RecordForm<PendingSales>& record_form(Tag<PendingSales>) {
  static const RecordForm<PendingSales> form = described_form<PendingSales>("PendingSales");
  return form;
}

// Holding nothing that qualifies gives an empty list, not an error.
Result<Sellable> sellable_assets() {
  auto held = wallet::list_my_assets();
  if (!held) return std::move(held).take_error();
  Sellable out;
  for (const wallet::AssetEntry& e : *held)
    if (e.mine && e.amount.is_positive() && !is_owner_token(e.name))
      out.assets.push_back({e.name, e.amount, e.ipfs_hash});
  return out;
}

namespace {

Json member_or_null(const Json& e, const char* key) {
  const auto it = e.find(key);
  return it == e.end() ? Json(nullptr) : *it;
}

}  // namespace

Result<PendingSales> pending_sales(const std::vector<Offer>& offers, std::uint32_t min_conf) {
  // Reads the latest entries of the whole wallet, watch-only addresses included. A payment pushed
  // out of this window by newer entries no longer shows up, however few confirmations it has.
  auto listed = node_rpc("listtransactions", Json::array({"*", kAutoScanCount, 0, true}));
  if (!listed) return std::move(listed).take_error();
  PendingSales out;
  // A reply that is not a list counts as no sales.
  if (!listed->is_array()) return out;
  for (const Json& e : *listed) {
    if (!e.is_object()) continue;
    const auto category = e.find("category");
    // Leaves out sends and other categories, and asset transfers, which carry "asset_name"; what
    // remains is RVN coming in.
    if (category == e.end() || *category != "receive" || e.contains("asset_name")) continue;
    const auto a = e.find("address");
    const std::string address = a != e.end() && a->is_string() ? a->get<std::string>() : std::string();
    // When two offers share an address, the first in the list gets the payment.
    const auto offer = std::find_if(offers.begin(), offers.end(), [&](const Offer& o) { return o.address == address; });
    if (offer == offers.end()) continue;
    const std::int64_t confirmations = confirmations_of(e);
    // The payment's side comes from the node's entry and the rest from the matching offer. `paid`
    // is not compared with `price` here. With `min_conf` 6, a payment at 5 confirmations is listed
    // with `settled` false, and at 6 with true.
    SaleRow row{.txid = member_or_null(e, "txid"),
                .vout = member_or_null(e, "vout"),
                .address = address,
                .paid = member_or_null(e, "amount"),
                .time = member_or_null(e, "time"),
                .confirmations = confirmations,
                .settled = confirmations >= static_cast<std::int64_t>(min_conf),
                .asset = offer->asset,
                .qty = offer->qty,
                .price = offer->price,
                .currency = offer->currency};
    out.sales.push_back(std::move(row));
  }
  return out;
}

}  // namespace qs::sales
