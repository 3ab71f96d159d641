#pragma once
// The helping round: this computer keeps, for other shops, the IPFS files
// their shop assets name, fetching missing blocks from gateways, checking
// each against its CID, storing and pinning it in the local daemon.
#include <functional>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::ipfs {

// The node's verbose asset listing of one pattern (listassets).
using ShopAssetListing = std::function<Result<Json>(std::string_view pattern)>;

struct HelpRound {
  std::uint64_t shop = 0;  // shops whose file was walked
  std::uint64_t new_blocks = 0;
  std::uint64_t no_file = 0;
  std::string note;
};
const RecordForm<HelpRound>& record_form(Tag<HelpRound>);
Result<HelpRound> helping_round();
Result<HelpRound> helping_round_with(const ShopAssetListing& listing);

}  // namespace qs::ipfs
