#pragma once
// Issues and reissues on the payout journal: kind "mint", one lane per
// asset name (the name a call makes first), so that each is sent at most
// once, a lost answer holds back only that name until the wallet's asset
// transactions settle it, and other names go on being issued.
#include <optional>
#include <string>
#include <string_view>

#include "assets/asset_rights.h"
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

inline constexpr std::string_view kMintLandedAgainText =
    "직전 발행이 이미 기록돼 있어 다시 보내지 않았어요. 거래 번호는 그때의 것이에요.";

// A mint's txid; `again` when it is an earlier call's, found made after its
// answer was lost, and nothing was sent now.
struct MintSent {
  std::string txid;
  bool again = false;
};

// An earlier mint in the lane of `call.name` whose answer was lost, settled
// now: found made, it is the answer (again), or the refusal naming it when
// it made something other than `call` asks; none when nothing was found
// (nothing pending, still unknown, or taken as never made). Blocks on the
// node when the lane holds one.
Result<std::optional<MintSent>> mint_found_earlier(const MintCall& call);

// The txid, or the failure: the node's refusal (nothing recorded), the
// SENT_UNKNOWN text of a lost answer (the name's lane waits), or the
// journal's refusal naming an earlier mint of the name still unknown. An
// earlier mint of the same found made is answered (mint_found_earlier), and
// so is one of the same (not a reissue) the wallet still holds unconfirmed;
// a name (not a reissue) that any other unmined, unabandoned wallet
// transaction makes is refused naming it: the node is not called. Blocks on
// the node.
Result<MintSent> mint_once(const MintCall& call);

// The command's answer for a mint: the txid with the right's members, and
// "again" with kMintLandedAgainText for an earlier one.
Json mint_result(const MintSent& sent, const std::optional<OwnerTokenPosition>& position);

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
