/*
 * Checks the JSON text written for asset rows: the member order, absent values as null and an
 * empty list as "[]".
 */
#include "assets/asset_rows.h"

namespace qs::assets {
namespace {

TEST(AssetRows, AssetRowsAreCompact) {
  std::vector<AssetRow> rows(2);
  // 250'000'000 sats are written as 2.5, at 100'000'000 to the coin.
  rows[0] = AssetRow{"SHOP/TEA", Amount::from_sats(250'000'000), std::string("Qm1"), true, "SHOP", 2, true};
  rows[1] = AssetRow{"$X#Y", std::nullopt, std::nullopt, false, "X", std::nullopt, std::nullopt};
  EXPECT_EQ(write_asset_rows(rows),
            R"([{"name":"SHOP/TEA","amount":2.5,"ipfs_hash":"Qm1","mine":true,"root":"SHOP","units":2,"reissuable":true},)"
            R"({"name":"$X#Y","amount":null,"ipfs_hash":null,"mine":false,"root":"X","units":null,"reissuable":null}])");
  EXPECT_EQ(write_asset_rows({}), "[]");
}

}  // namespace
}  // namespace qs::assets
