#pragma once
// The wallet's assets as the asset screens list them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/amounts.h"

namespace qs::assets {

struct AssetRow {
  std::string name;
  std::optional<Amount> amount;  // null where the node gave no amount
  std::optional<std::string> ipfs_hash;
  bool mine = false;
  std::string root;
  std::optional<std::int64_t> units;
  std::optional<bool> reissuable;
};

// The compact JSON array of the rows.
std::string write_asset_rows(const std::vector<AssetRow>& rows);

}  // namespace qs::assets
