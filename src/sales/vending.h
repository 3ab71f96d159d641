#pragma once
// Vending: what the shop can offer, the payments that reached its offers'
// addresses, and one sale delivered (the sale send step).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "sales/offer_records.h"

namespace qs::sales {

struct SellableAsset {
  std::string name;
  Amount amount;
  std::optional<std::string> ipfs_hash;
};
const RecordForm<SellableAsset>& record_form(Tag<SellableAsset>);
struct Sellable {
  std::vector<SellableAsset> assets;
};
const RecordForm<Sellable>& record_form(Tag<Sellable>);
// Assets held above 0 whose owner token (the asset's or its root's) the
// wallet holds too; never an owner token itself.
Result<Sellable> sellable_assets();

// One payment at an offer's address. `txid`, `vout`, `paid` and `time` are
// the node's members as it wrote them (null when missing).
struct SaleRow {
  Json txid, vout;
  std::string address;
  Json paid, time;
  std::int64_t confirmations = 0;
  bool settled = false;
  std::string asset;
  TypedAmount qty;
  double price = 0;
  std::string currency;
};
const RecordForm<SaleRow>& record_form(Tag<SaleRow>);
struct PendingSales {
  std::vector<SaleRow> sales;
};
const RecordForm<PendingSales>& record_form(Tag<PendingSales>);
// RVN payments among the 200 latest wallet entries to each offer's address.
Result<PendingSales> pending_sales(const std::vector<Offer>& offers, std::uint32_t min_conf);

}  // namespace qs::sales
