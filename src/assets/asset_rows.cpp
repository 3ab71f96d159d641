/*
 * Writes the asset rows as one compact JSON array in the order given; every object has the same
 * keys, with null for an absent value, so an unknown amount differs from zero.
 */
#include "assets/asset_rows.h"

#include "base/json.h"

namespace qs::assets {

std::string write_asset_rows(const std::vector<AssetRow>& rows) {
  Json arr = Json::array();
  for (const auto& r : rows) {
    Json o = Json::object();
    o["name"] = r.name;
    o["amount"] = r.amount ? amount_json(*r.amount) : Json(nullptr);
    o["ipfs_hash"] = r.ipfs_hash ? Json(*r.ipfs_hash) : Json(nullptr);
    o["mine"] = r.mine;
    o["root"] = r.root;
    o["units"] = r.units ? Json(*r.units) : Json(nullptr);
    o["reissuable"] = r.reissuable ? Json(*r.reissuable) : Json(nullptr);
    arr.push_back(std::move(o));
  }
  return json_write(arr);
}

}  // namespace qs::assets
