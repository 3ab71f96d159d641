#pragma once
// The wizard's plain questions to the node: is a name taken (in this wallet
// or on the chain), how confirmed is a transaction, which brands the wallet
// owns, how much it can spend and whether it is locked. Nothing is written.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::creation {

struct CreationStatus {
  std::vector<std::string> brands;   // owner token held with 1 confirmation or more
  std::vector<std::string> pending;  // held only unconfirmed
  double spendable = 0;
  bool locked = false;
};
const RecordForm<CreationStatus>& record_form(Tag<CreationStatus>);

// Blocks on node calls. The wallet's own holdings (unconfirmed too), then
// the chain; the chain's "cannot tell" is an error.
Result<bool> asset_name_exists(const std::string& name);
// Whether the wallet holds `name` (unconfirmed too).
Result<bool> wallet_holds_asset(const std::string& name);
Result<std::vector<bool>> create_names_taken(const std::vector<std::string>& names);
Result<std::int64_t> create_tx_state(const std::string& txid);
// The brands of a "listmyassets" answer (name to balance), sorted.
std::vector<std::string> owned_root_names(const Json& holdings);
Result<CreationStatus> create_status();

}  // namespace qs::creation
