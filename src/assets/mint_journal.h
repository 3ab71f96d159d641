#pragma once
// Issues and reissues on the payout journal: kind "mint", one lane per
// asset name (the name a call makes first), so that each is sent at most
// once, a lost answer holds back only that name until the wallet's asset
// transactions settle it, and other names go on being issued.
#include <string>

#include "assets/issue_unknown.h"
#include "base/amounts.h"
#include "base/json.h"
#include "base/result.h"

namespace qs::assets {

struct MintCall {
  std::string method;  // "issue", "reissue", "issueunique", ...
  Json params;
  std::string name;  // the asset the call makes first: its lane
  Amount qty;        // of `name`
  std::string to;    // where `name` goes; empty: where the node chooses
  // An answer without a txid: sent, outcome unknown, in these words
  // (empty: "<method> did not return a txid").
  std::string no_txid_text;
};

// The txid, or the failure: the node's refusal (nothing recorded), the
// SENT_UNKNOWN text of a lost answer (the name's lane waits), or the
// journal's refusal naming an earlier mint of the name still unknown.
// Blocks on the node.
Result<std::string> mint_once(const MintCall& call);

// The earlier mint of `name` whose answer was lost, settled now from the
// wallet's asset transactions: none (nothing pending, or taken as never
// made), waiting (`text` refuses) or landed (its txid and quantity).
// Blocks on the node when there is one.
LostReissue settle_lost_mint(const std::string& name);

// What the lane of `name` holds, without settling: whether a mint is
// pending and since when (Unix seconds).
struct MintPending {
  bool pending = false;
  std::int64_t since = 0;
};
MintPending mint_pending(const std::string& name);

// Lets the journal's settle (send_ack included) find mints in the wallet's
// asset transactions.
void install_mint_matcher();

}  // namespace qs::assets
