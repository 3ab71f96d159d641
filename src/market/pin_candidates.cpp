/*
 * Filters the held assets in one pass and moves the name and hash of those that pass into the
 * result.
 */
#include "market/pin_candidates.h"

namespace qs::market {

std::vector<PinCandidate> pin_candidates(std::vector<wallet::AssetEntry> entries,
                                         const std::unordered_set<std::string>& leave_out) {
  std::vector<PinCandidate> out;
  for (wallet::AssetEntry& e : entries) {
    if (!e.name.empty() && e.name.back() == '!') continue;
    // The test for a missing hash comes first because the later ones dereference it.
    if (!e.ipfs_hash || !e.ipfs_hash->starts_with("Qm") || leave_out.contains(*e.ipfs_hash)) continue;
    out.push_back({std::move(e.name), std::move(*e.ipfs_hash)});
  }
  return out;
}

}  // namespace qs::market
