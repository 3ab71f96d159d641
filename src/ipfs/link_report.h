#pragma once
// How the wallet's assets are kept: their files pinned in the local IPFS
// node, or at risk of the daemon's next clean-up.
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "wallet/wallet_queries.h"

namespace qs::ipfs {

// {assets, with_file, kept, at_risk, at_risk_names (first 8), gc_period,
// meaning} from the three readings; a reading that failed is empty.
Json link_report(const std::vector<wallet::AssetEntry>& assets, const std::vector<std::string>& pins,
                 const std::optional<Json>& gc_period);
// Reads the assets, then the pins, then the clean-up period. Never fails.
Json chain_ipfs_link();

}  // namespace qs::ipfs
