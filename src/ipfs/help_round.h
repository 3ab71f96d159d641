#pragma once
// The helping round: this computer keeps, for other shops, the IPFS files
// their shop assets name, fetching missing blocks from gateways, checking
// each against its CID, storing and pinning it in the local daemon.
#include <functional>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qs::ipfs {

// The node's verbose asset listing of one pattern (listassets).
using ShopAssetListing = std::function<Result<Json>(std::string_view pattern)>;

// {shop, new_blocks, no_file, note}.
Result<Json> helping_round();
Result<Json> helping_round_with(const ShopAssetListing& listing);

}  // namespace qs::ipfs
