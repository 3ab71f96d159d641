#pragma once
// The shop server's routes that tell phones what a CID of this computer's
// IPFS node holds: GET /api/ipfs-kind (the media kind a page shows) and
// GET /api/shop-profile (the whole description, a JSON document parsed).
#include <string_view>


namespace qs::shop_public {

void register_ipfs_routes();

inline constexpr std::string_view kNoCidText = "cid 없음";

}  // namespace qs::shop_public
