#pragma once
// How the wallet's assets are kept: their files pinned in the local IPFS
// node, or at risk of the daemon's next clean-up.
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "wallet/wallet_queries.h"

namespace qs::ipfs {

// {assets, with_file, kept, at_risk, at_risk_names (first 8), gc_period,
// meaning} from the three readings; a reading that failed is empty.
struct LinkReport {
  std::uint64_t assets = 0;
  std::uint64_t with_file = 0;
  std::uint64_t kept = 0;
  std::uint64_t at_risk = 0;
  std::vector<std::string> at_risk_names;
  Json gc_period;  // the daemon's setting as it gave it, or "알 수 없음"
  std::string meaning;
};
const RecordForm<LinkReport>& record_form(Tag<LinkReport>);
LinkReport link_report(const std::vector<wallet::AssetEntry>& assets, const std::vector<std::string>& pins,
                       const std::optional<Json>& gc_period);
// Reads the assets, then the pins, then the clean-up period. Never fails.
LinkReport chain_ipfs_link();

}  // namespace qs::ipfs
