#pragma once
// One movement of the node's wallet history (`listsinceblock` entries), as
// the mini window's watcher needs it; entries it does not follow are skipped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace qs {

struct WalletTxSummary {
  std::string key;                   // txid:vout:asset-or-RVN:in|out
  std::string txid;
  std::optional<std::string> asset;  // absent for the chain's own coin
  double amount = 0;                 // absolute value
  int64_t confirmations = 0;
  int64_t time = 0;  // `time`, else `timereceived`, else 0
  bool is_receive = false;
  bool is_sale = false;  // a receive labelled "order" or "sell:..."
};

std::optional<WalletTxSummary> read_wallet_tx_entry(const Json& entry);

// The summaries of the arrays under the given member names, in the order of
// the names; at most `limit` array members are examined in all.
std::vector<WalletTxSummary> wallet_activity_entries(const Json& reply, const std::vector<std::string>& names,
                                                     size_t limit);

// Takes out an asset that one transaction sends and brings back to the
// wallet in the same amount (an issue spends its parent's owner token and
// returns it): nothing moved, so neither is a send or a receipt.
void drop_asset_round_trips(std::vector<WalletTxSummary>& entries);

}  // namespace qs
