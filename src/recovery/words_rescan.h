#pragma once
// The rescan after a words restore: the node searches the whole chain for
// the restored wallet's old transactions (hours, days on a full chain)
// while every other node call of the program is refused; the outcome and
// the wallet facts go into the record.
#include <cstdint>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "node_rpc/words_restore.h"
#include "recovery/words_node_steps.h"

namespace qs::recovery {

// A summary of the restored wallet.
struct WalletFacts {
  Json balance;         // getwalletinfo's members, copied (null when missing)
  Json unconfirmed;
  Json immature;
  Json txcount;
  std::uint64_t assets = 0;  // names neither ending in "!" nor holding "#"
  std::uint64_t certs = 0;   // names holding "#"
  bool encrypted = false;    // getwalletinfo has `unlocked_until`
  Json keypool;
  Json keypool_change;
};
const RecordForm<WalletFacts>& record_form(Tag<WalletFacts>);

// Never fails: a node that does not answer gives nulls and zeros.
Json wallet_facts(const NodeTarget& target);

inline constexpr std::uint64_t kRescanCallSeconds = 259200;  // 72 hours
inline constexpr int kRescanPolls = 4320;

// Stage "rescanning", then "done" (with the wallet facts) or
// "rescan_stopped". Fails only with the record writer's texts.
Status rescan_wallet(const NodeTarget& target, WordsRestoreState& state);

// The words_restore_rescan command's task: starts the node when it does
// not answer, empties the progress samples, rescans; a failure text goes to
// the last error; clears the running flag at its end.
void rescan_task(NodeTarget target, WordsRestoreState state);

}  // namespace qs::recovery
