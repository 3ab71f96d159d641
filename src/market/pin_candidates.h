#pragma once
// The metadata files of held assets worth pinning: every held asset whose
// hash is a version-0 IPFS identifier ("Qm…") that is not one of ours.
#include <string>
#include <unordered_set>
#include <vector>

#include "wallet/wallet_queries.h"

namespace qs::market {

struct PinCandidate {
  std::string name;
  std::string ipfs_hash;
};

// In the order of `entries`; owner tokens, entries without a hash, hashes
// not beginning "Qm" and hashes in `leave_out` are passed over.
std::vector<PinCandidate> pin_candidates(std::vector<wallet::AssetEntry> entries,
                                         const std::unordered_set<std::string>& leave_out);

}  // namespace qs::market
