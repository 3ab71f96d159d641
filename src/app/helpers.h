#pragma once
// Small pure helpers shared by several topics: the asset-list form, the
// address-book and backup orders, map distance, and UTF-16 text of a version
// resource.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace qs {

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

// Whether address-book entry a comes before b (for a stable sort).
bool addr_book_order(const Json& a, const Json& b);
// Whether backup candidate a comes before b (for a stable sort).
bool backup_candidate_order(const Json& a, const Json& b);

// Haversine distance in metres on a sphere of radius 6,371,000 m.
double distance_metres(double lat1, double lon1, double lat2, double lon2);

// Little-endian 16-bit units up to the first 0 unit.
std::vector<std::uint16_t> read_utf16z(std::string_view bytes);

}  // namespace qs
