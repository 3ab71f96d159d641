#pragma once
// Settling a payout whose outcome is unknown, from the node.
//
// A payout whose outcome is unknown leaves K.pending without its done record:
// the kind then stays blocked, and every refusal names that payout, until it
// is settled from the node (payout_settle_pending): found, it gets its done
// record; not found long enough, it is taken as never sent. A payout is found
// only by its identity: the txid a signed transaction had before it was sent,
// the payout id the wallet keeps as its comment, or what the kind's matcher
// or the node's own record ties to this very call. Either
// way the kind's settle hooks first end the kind's own records as its
// answered call, or one that sent nothing, would have left them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "payout/payout_records.h"

namespace qs::payout {

inline constexpr std::string_view kPendingFoundText = "이전 지급은 나갔습니다. 다시 보내지 마세요. 거래 번호: ";
inline constexpr std::string_view kPendingAbortedText =
    "이전 지급은 노드 지갑에 없어 보내지 않은 것으로 정리했습니다. 필요하면 다시 보내 주세요.";
inline constexpr std::string_view kDistributionFoundText = "이전 배당은 노드에 기록돼 있습니다. 다시 나눠 주지 마세요.";
inline constexpr std::string_view kNothingPendingText =
    "확인할 미확인 지급이 없습니다. 이 요청으로 나간 지급은 기록되지 않았습니다.";

// An unfound payout is taken as never sent when the node answers without
// it this long after its marker was written: the node's wallet keeps a
// payment from the moment it makes it, mined or not, and a call that
// reached the node is carried out well within this time (a node too busy
// to answer leaves the payout waiting).
inline constexpr std::int64_t kPayoutSettleSeconds = 30 * 60;
// How much earlier than its marker the node may date the payment.
inline constexpr std::int64_t kPayoutClockSlackSeconds = 60;
// The node dates a payment it made by its own clock: one dated later than
// this after its marker was made by another call.
inline constexpr std::int64_t kPayoutLateSeconds = kPayoutSettleSeconds;

struct PayoutSettled {
  enum class Outcome {
    none,     // no marker: nothing was pending
    paid,     // found: its done record holds `txid` and the kind is free
    aborted,  // not sent: the marker is gone and the kind is free
    waiting,  // still unknown: unconfirmed_payout_error(*pending) is the refusal naming it
  };
  Outcome outcome = Outcome::none;
  std::optional<PendingPayout> pending;
  std::string txid;
};
// What settling a payout does to its kind's own records, so that they end
// as the answered call would have left them: `found` runs before the done
// record of a payout found in the wallet is written (the developer fee's
// ledger, a reservation completed), `given_up` before the marker of one
// taken as never sent goes (a reservation released); a failure of either
// keeps the marker, and the next settle runs it again.
using PayoutFoundHook = std::function<Status(const PendingPayout&, const std::string& txid)>;
using PayoutGivenUpHook = std::function<Status(const PendingPayout&)>;
struct PayoutSettleHooks {
  PayoutFoundHook found;
  PayoutGivenUpHook given_up;
};
// A kind whose payouts are no wallet "send" (a mint) is looked for by its
// matcher: the txids of the node's transactions that carry out exactly the
// marker's body within its window, none when there are none, or the node's
// failure (the payout waits). The journal leaves out those a done record
// holds; two left leave it waiting.
using PayoutMatcher = std::function<Result<std::vector<std::string>>(const PendingPayout&)>;
// Settles the kind's pending payout from the node. A signed transaction is
// found by its txid alone: it paid (node_has_transaction), or has not; taken
// as never sent only once the window has passed without it. Otherwise the
// one wallet transaction ("listtransactions", "listsinceblock" for assets)
// the node took whose sent outputs are exactly the body's, dated by its own
// `time` within the marker's window, and that no done record of any kind
// holds; for a payout with a wallet comment, the one that carries that
// comment (a payment without it is never taken as this one).
// Two such transactions leave it waiting. A distribution is found by the
// node's own record of exactly its parameters ("getdistributestatus": the
// node creates one distribution of them at most), unless a done record
// holds that record's key already. A marker whose done record exists
// is the same as found. Runs the hooks given, and the kind's own
// (set_payout_settle_hooks) where one is not given. Holds the kind's guard;
// blocks on node calls.
Result<PayoutSettled> payout_settle_pending(const fs::path& folder, std::string_view kind,
                                            const PayoutSettleHooks& hooks = {}, std::string_view scope = {});

// A pending send settled from the node's wallet: "paid" (with its txid) or
// "aborted", what the marker named, and the sentence for the owner.
struct SendSettled {
  std::string settled;
  std::string kind;
  std::string id;
  std::optional<std::string> asset;  // null: RVN
  std::string address;
  std::optional<Amount> amount;  // as the body wrote it, at the nearest satoshi
  std::int64_t since = 0;
  std::optional<std::string> txid;  // only when paid, and never for a distribution
  // A distribution: "paid" only by the transactions found, else "unpaid",
  // "waiting" or "unsure" (DistributionTold), these.
  std::optional<std::vector<std::string>> txids;
  std::string say;
};
const RecordForm<SendSettled>& record_form(Tag<SendSettled>);

// The command `send_ack`: acknowledges `id` of `kind` (none: answers null);
// when that cannot be done, settles the kind's pending payout instead and
// answers how, or the refusal naming it. With nothing pending and no done
// record of `id`, fails as NotFound with kNothingPendingText.
Result<std::optional<SendSettled>> payout_send_ack_or_settle(std::string_view id, std::string_view kind = kSendKind,
                                                             std::string_view scope = {});

// What a settle of a payout of `kind` does to the kind's records, from
// whichever path it is settled (send_ack, the kind's next payout); set by
// the subsystem that owns the kind, in its descriptor's install.
void set_payout_settle_hooks(std::string_view kind, PayoutSettleHooks hooks);
PayoutSettleHooks payout_settle_hooks(std::string_view kind);
// The matcher of a kind whose payouts the wallet's sends do not show; set
// by the subsystem that owns the kind.
void set_payout_matcher(std::string_view kind, PayoutMatcher matcher);
PayoutMatcher payout_matcher(std::string_view kind);

// What a holders' distribution the node recorded came to, told from the
// node by the subsystem that owns it, and the sentence for the owner:
// paid (by `txids`), unpaid (the node could not pay it), waiting (the node
// has not paid it yet; `txids` what it paid of it) or unsure (`txids` may
// carry it out: the owner looks). Never fails: what it could not learn is
// said. Unset: unpaid, kDistributionFoundText.
struct DistributionTold {
  enum class Outcome { unpaid, waiting, paid, unsure };
  Outcome outcome = Outcome::unpaid;
  std::vector<std::string> txids;
  std::string say;
};
using DistributionTeller = std::function<DistributionTold(const PendingPayout&)>;
void set_distribution_teller(DistributionTeller teller);

}  // namespace qs::payout
