#pragma once
// The wallet's assets as the asset screens list them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qs::assets {

struct AssetRow {
  std::string name;
  double amount = 0;
  std::optional<std::string> ipfs_hash;
  bool mine = false;
  std::string root;
  std::optional<std::int64_t> units;
  std::optional<bool> reissuable;
};

// The compact JSON array of the rows.
std::string write_asset_rows(const std::vector<AssetRow>& rows);

}  // namespace qs::assets
