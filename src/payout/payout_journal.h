#pragma once
// The payout journal: every payout that moves money out of the node wallet
// on someone's behalf is opened here first, so that it is sent at most once,
// across retries, racing tasks, other processes and crashes.
//
// Files, all directly in the payout folder, for a kind K and an id I:
//   K.guard    never removed; a kernel file lock on it (released when the
//              holder's process dies) keeps begins and acknowledgements of
//              one kind apart. A guard nobody holds is free to take.
//   K.pending  "I\n<body>": one payout of the kind in flight or unacknowledged;
//              "I <txid>\n<body>" for a signed transaction, whose txid is
//              known before it is sent.
//   K-I.done   "<64 hex txid>\n<body>": written once the txid is known; never
//              removed, so a repeated request answers the same txid.
//   K-I-by-T.done  "<T>\n<body>": a wallet transaction T that carried out I,
//              for a payout whose done record holds no txid (a
//              distribution); never removed.
//
// A kind may hold one payout per scope instead (the scope S: the asset a
// mint makes, the paid address a delivery serves), so that a lost answer
// stops only payouts of the same thing; its lane's files are
// "K.<hex of S>.guard" and "K.<hex of S>.pending". The empty scope is the
// kind's own lane, K.guard and K.pending.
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
#include <unordered_set>
#include <vector>

#include "base/amounts.h"
#include "base/files.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "node_rpc/node_rpc.h"

namespace qs::payout {

namespace fs = std::filesystem;

inline constexpr std::string_view kUnconfirmedPayoutText =
    "이전 지급 결과가 미확인입니다. 재송금하지 말고 거래 내역과 지급 기록을 대표에게 확인받아 주세요.";
inline constexpr std::string_view kBadPayoutIdText = "지급 식별자가 올바르지 않습니다.";
inline constexpr std::string_view kPayoutIdErrorText = "지급 식별자 오류";
inline constexpr std::string_view kPayoutFolderText = "지급 기록 폴더 생성 실패";
inline constexpr std::string_view kOtherContentText = "기존 지급 내용과 다릅니다. 대표 확인이 필요합니다.";
inline constexpr std::string_view kOtherContentLookupText = "기존 지급 내용과 다릅니다.";
inline constexpr std::string_view kMarkerSaveText = "지급 기록 저장 실패";

// Kinds in use.
inline constexpr std::string_view kSendKind = "send";
inline constexpr std::string_view kDevfeeKind = "devfee";
inline constexpr std::string_view kRefundKind = "refund";
// A staff member's refund, one lane per sale refunded.
inline constexpr std::string_view kStaffRefundKind = "staff-refund";
inline constexpr std::string_view kOrderKind = "order";
inline constexpr std::string_view kSaleKind = "sale";
inline constexpr std::string_view kWalletLinkKind = "wallet-link";
inline constexpr std::string_view kRewardKind = "reward";
// Issues and reissues, one lane per asset name (the one a call makes first).
inline constexpr std::string_view kMintKind = "mint";
// Transactions signed already, broadcast through the journal: the market's
// purchases, the swaps taken, and those signed elsewhere (the owner's),
// each of the last in a lane of its txid.
inline constexpr std::string_view kPurchaseKind = "purchase";
inline constexpr std::string_view kSwapKind = "swap";
inline constexpr std::string_view kSignedKind = "signed";

inline constexpr std::string_view kPendingFoundText = "이전 지급은 나갔습니다. 다시 보내지 마세요. 거래 번호: ";
inline constexpr std::string_view kPendingAbortedText =
    "이전 지급은 노드 지갑에 없어 보내지 않은 것으로 정리했습니다. 필요하면 다시 보내 주세요.";
inline constexpr std::string_view kDistributionFoundText = "이전 배당은 노드에 기록돼 있습니다. 다시 나눠 주지 마세요.";
// A signed broadcast: the hex is no transaction the node reads, or the
// node answered another txid than its bytes'.
inline constexpr std::string_view kSignedUnreadableText = "서명한 거래를 읽지 못해 보내지 않았습니다.";
inline constexpr std::string_view kSignedOtherTxidText =
    "노드가 다른 거래 번호를 답했습니다. 보냈는지 아직 몰라요 — 같은 것을 다시 보내지 마세요.";
inline constexpr std::string_view kNothingPendingText =
    "확인할 미확인 지급이 없습니다. 이 요청으로 나간 지급은 기록되지 않았습니다.";

// 1 to 128 bytes of [A-Za-z0-9-]: the rule for kinds and ids.
bool payout_name_valid(std::string_view name);
// A lane's scope: up to kPayoutScopeMax printable ASCII bytes, no spaces;
// empty is the kind's own lane.
inline constexpr std::size_t kPayoutScopeMax = 100;
bool payout_scope_valid(std::string_view scope);
// Exactly 64 hexadecimal digits, either case.
bool payout_txid_valid(std::string_view txid);

// A new payout id: "<prefix>-" and 32 random hexadecimal digits.
std::string fresh_payout_id(std::string_view prefix);

// "<data folder>/payouts".
fs::path payout_folder();

// Holds the kind's guard; the lock goes with the holder (or its process).
class PayoutGuardHold {
 public:
  PayoutGuardHold() = default;
  explicit PayoutGuardHold(FileLock lock) : lock_(std::move(lock)) {}
  bool held() const { return lock_.held(); }

 private:
  FileLock lock_;
};

// Takes "<kind>.guard" in the folder without waiting; a guard held by a live
// holder (this process included) or one that cannot be opened is refused
// with kUnconfirmedPayoutText.
Result<PayoutGuardHold> payout_guard_acquire(const fs::path& folder, std::string_view kind);

// A fresh payout that may be sent exactly once. Dropping it changes nothing
// on disk: the pending marker stays.
struct PayoutGuard {
  fs::path pending_path;
  fs::path done_path;
  std::string body;
};

// Outcome of a begin that was not refused: a fresh payout, or the txid of
// the same payout sent earlier (send nothing, answer it).
struct PayoutBegin {
  std::optional<PayoutGuard> fresh;
  std::string paid_txid;
  bool already_paid() const { return !fresh.has_value(); }
};

// `signed_txid`: the txid of the signed transaction this payout sends,
// written into the marker (payout_broadcast_once); empty for any other.
Result<PayoutBegin> payout_journal_begin(const fs::path& folder, std::string_view kind, std::string_view id,
                                         std::string_view body, std::string_view scope = {},
                                         std::string_view signed_txid = {});
// Writes the done record and removes the marker.
Status payout_journal_finish(PayoutGuard&& guard, std::string_view txid);
// Writes the done record only; the marker waits for an acknowledgement.
Status payout_write_done(const PayoutGuard& guard, std::string_view txid);
// Nothing reached the network: removes the marker.
Status payout_journal_abort(PayoutGuard&& guard);
// Removes the marker of `id` once its done record exists. A kind or id
// that is no journal name, or a bad scope, fails as BadInput.
Status payout_journal_ack(const fs::path& folder, std::string_view kind, std::string_view id,
                          std::string_view scope = {});
// payout_journal_ack in payout_folder() for the kind "send".
Status payout_send_ack(std::string_view request_id);
// The recorded txid of this payout, nullopt when none; never changes files.
// A done record of the id with another body fails as Conflict.
Result<std::optional<std::string>> payout_done_lookup(const fs::path& folder, std::string_view kind,
                                                      std::string_view id, std::string_view body);

// --- a payout whose outcome is unknown ---

// One output a payout pays: RVN (empty asset) or an asset's quantity.
struct PayoutOutput {
  std::string address;  // trimmed
  std::string asset;    // empty: RVN
  Amount amount;
  friend auto operator<=>(const PayoutOutput&, const PayoutOutput&) = default;
};

// The kind's pending marker: its id and body, when it was written, and what
// the body says is paid, for the bodies the program writes:
// ["rvn", to, amount, comment, (from)], ["asset", asset, qty, to],
// {"owed", "address"}, ["many", [[to, amount], ...]], a sale's
// [order_addr, txid, vout, paid, asset, qty, to], a linked phone's
// "link|<link id>|<to>|<sats>|<fingerprint>" (a signed transaction: its
// marker holds the txid) and a holders' distribution's
// ["reward", asset, height, pay_with, amount, skip, dry] and a mint's
// ["mint", method, asset, quantity, to, (the batch's tags)] (no wallet send:
// its kind's matcher finds it).
struct PendingPayout {
  std::string kind;
  std::string scope;
  std::string id;
  std::string body;
  // A signed transaction's txid, known before it was sent: the settle asks
  // the node for it, and for nothing else. Empty for every other payout.
  std::string signed_txid;
  std::int64_t since = 0;  // Unix seconds
  std::string asset;       // empty: RVN
  std::string address;     // as the body holds it
  // The body's number at the nearest satoshi (half away from zero): bodies
  // hold the amount as sent, so a floating product such as
  // 0.30000000000000004 is the 0.3 the node paid. Not a number, or past the
  // supply cap: none.
  std::optional<Amount> amount;
  // Every output the body pays, sorted, for a payout the settle finds by
  // what it pays; empty for a body that cannot be read, and for a signed
  // transaction's (found by its txid alone).
  std::vector<PayoutOutput> outputs;
  // Where the change goes back to when the body names the paying address
  // (a send from one address): the node lists it as sent too.
  std::string change_address;
  // The wallet comment the payment carries, for the bodies of the calls that
  // keep one ("sendtoaddress": ["rvn", ...] without a paying address, the
  // owed fee; "sendmany": ["many", ...]): the payout id, which the sending
  // call passes as its comment. Empty: a call that keeps none.
  std::string wallet_comment;
  // A holders' distribution: what the node's "getdistributestatus" is asked
  // ([asset, height, pay_with, amount, skip]); null for any other body.
  Json distribution;
};
// Reads the marker of `kind` (in `scope`'s lane); none when there is no marker.
Result<std::optional<PendingPayout>> payout_pending(const fs::path& folder, std::string_view kind,
                                                    std::string_view scope = {});
// kUnconfirmedPayoutText followed by what is pending: kind, address,
// amount and when.
std::string pending_payout_text(const PendingPayout& pending);
// The refusal while an earlier payout of the kind is unsettled, of kind
// PayoutUnconfirmed (which the pages answer with the way to settle it):
// kUnconfirmedPayoutText alone, or naming the pending payout.
Error unconfirmed_payout_error();
Error unconfirmed_payout_error(const PendingPayout& pending);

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
  std::optional<Amount> amount;      // as the body wrote it, at the nearest satoshi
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

// What a distribution's done record holds where others hold a txid: the
// node answers a distribution with a text, and it may pay in several
// transactions (and more at later blocks), so the record is keyed by its
// body instead: 64 hexadecimal digits of SHA-256, no wallet txid.
std::string distribution_key(std::string_view body);

// Records that the wallet transactions `txids` carried out the payout `id`
// of `kind` whose done record holds no txid (a distribution), one record
// "K-I-by-<txid>.done" each, so that no other payout is settled by them.
Status payout_record_carried_by(const fs::path& folder, std::string_view kind, std::string_view id,
                                std::string_view body, const std::vector<std::string>& txids);
// The txids the records of every kind hold: each pays no other payout.
// Fails when a record could not be read: the set is then not known.
Result<std::unordered_set<std::string>> payout_recorded_txids(const fs::path& folder);

// The ids of the done records of `kind` that start with `id_prefix`, each
// with its txid (what a kind whose ids name what they pay, such as the
// owner's refunds "<order>-<satoshis>", has paid of one thing).
struct PayoutDoneId {
  std::string id;
  std::string txid;
};
// Fails when a record or the folder could not be read: what was paid is
// then not known.
Result<std::vector<PayoutDoneId>> payout_done_ids(const fs::path& folder, std::string_view kind,
                                                  std::string_view id_prefix);
// The txids of the refunds paid, the owner's and the staff's: the wallet's
// sends that the lists call refunds.
std::unordered_set<std::string> refund_payout_txids(const fs::path& folder);

// --- one guarded broadcast ---

// Whether a failed broadcasting call certainly committed nothing: the node
// answered with an error object, or refused the credentials, or the call
// path refused it before it left. Lost answers,
// time-outs and transport failures do not count: the payment may exist.
bool node_refused_outright(const NodeAnswer& failed);

enum class PayoutRecord {
  WriteDone,  // the marker waits for an acknowledgement (kind "send")
  Finish,     // the marker goes with the done record
};

struct PayoutCall {
  fs::path folder;
  std::string kind;
  std::string id;
  std::string body;
  std::string scope;   // the kind's lane; empty: the kind's own
  std::string method;  // the one broadcasting node call
  Json params;
  // The txid out of the node's reply; a failure text keeps the marker.
  std::function<Result<std::string>(const Json& reply)> txid_of;
  // A reply that says the node did nothing (a text in place of an error):
  // its failure; the payout is aborted. Unset: every reply counts.
  std::function<std::optional<Error>(const Json& reply)> refused_by;
  PayoutRecord record = PayoutRecord::WriteDone;
  // Runs once the txid is known, before the done record (a ledger that must
  // hold the payment before its marker goes); a failure keeps the marker.
  std::function<Status(const std::string& txid)> before_record;
};

// begin -> node call -> before_record -> record -> own-spend note. Answers the txid (the
// recorded one for a repeat of the same payout, when `again` is set). A
// refusal of the node, or of the call path before anything left, aborts the
// payout and answers its own text; any other failure after begin keeps the
// marker.
Result<std::string> payout_once(const PayoutCall& call, bool* again = nullptr);

// --- one broadcast of a transaction signed already ---

// A node call as the call path makes it (node_rpc_request), or a caller's
// stand-in for it.
using NodeAsk = std::function<NodeAnswer(std::string_view method, const Json& params)>;

// Whether the transaction paid: the node has it in its mempool or chain
// ("getrawtransaction"), or its wallet has it in a block ("gettransaction",
// confirmations 1 or more) or in the mempool ("getmempoolentry"). A wallet
// entry that is conflicted (confirmations below 0), abandoned or dropped
// (0, not in the mempool) has not. The node's failure when it could not
// say. `ask`: none, the call path.
Result<bool> node_has_transaction(const std::string& txid, const NodeAsk& ask = {});

struct SignedCall {
  fs::path folder;
  std::string kind;
  std::string id;
  std::string body;
  std::string scope;  // the kind's lane; empty: the kind's own
  std::string hex;    // the signed transaction, sent as it is
  // Runs once the marker is written, before the broadcast; a failure ends
  // the payout unsent.
  std::function<Status()> before_send;
  // The caller's words for a refusal (the node's, its code kept, or the
  // call path's before anything left); none: the answer's own text.
  std::function<Error(const NodeAnswer& refused)> refusal;
  // The node as the caller reaches it (a phone's calls behind their gate);
  // none: the call path and node_broadcast_signed. The broadcast is handed
  // the ticket the journal made for the recorded txid.
  NodeAsk ask;
  std::function<NodeAnswer(const JournalTicket& ticket, std::string_view hex)> broadcast;
};

// The signed transaction's txid (transaction_id), then begin with that txid
// in the marker -> before_send -> "sendrawtransaction" -> done record (the
// marker goes with it) -> own-spend note. Answers the txid (the recorded
// one for a repeat, when `again` is set). The node has it when it says so
// (already in its mempool or chain) or, after a lost answer, when asked:
// then it was sent. Any other refusal of the node, or of the call path
// before anything left, ends the payout unsent. A failure that keeps the
// marker is always SentUnknown; any other failure sent nothing.
Result<std::string> payout_broadcast_once(const SignedCall& call, bool* again = nullptr);

// A transaction signed elsewhere, the owner's: kind
// "signed", in the lane of its txid (id "tx-<txid>"), so that it holds back
// nothing else; the call's kind, id, body and scope are set here. An
// earlier broadcast of the same transaction whose answer was lost is
// settled first: found, its txid is the answer; still unknown, the
// refusal naming it (PayoutUnconfirmed).
Result<std::string> payout_broadcast_signed_elsewhere(SignedCall call);

// --- a phone's own signed transaction ---

// The broadcast of signed bytes under the ticket made for their txid (the
// call path's node_broadcast_signed, or a caller's stand-in for it).
using SignedBroadcast = std::function<NodeAnswer(const JournalTicket& ticket, std::string_view hex)>;

// A transaction a phone signed with its own keys, broadcast as it is and
// written nowhere: sent again it is the same transaction and can never pay
// twice, so a lost answer is the phone's to check by its txid. It goes under
// a ticket made for its txid, as every broadcast does. Refused unsent
// (BadInput, nothing asked) when the journal holds that txid for a payout of
// the desk's (a marker or a done record of any kind but "signed"): such a
// transaction goes, and is settled, only through its journal. The node's answer as it
// came, the node's words and code kept. `broadcast`: none, the call path.
NodeAnswer broadcast_phone_signed(std::string_view hex, const SignedBroadcast& broadcast = {});
// "서명한 거래가 지급 기록에 있어서 폰의 보내기로는 보내지 않았습니다."
inline constexpr std::string_view kDeskSignedText =
    "서명한 거래가 지급 기록에 있어서 폰의 보내기로는 보내지 않았습니다.";

// --- the program's own spends (memory only, for this process) ---

// Empty texts are ignored.
void note_own_spend_txid(std::string_view txid);
std::unordered_set<std::string> own_spend_txids();

// The txids in the node's mempool ("getrawmempool"); a reply that is no list
// gives none.
Result<std::unordered_set<std::string>> node_mempool_txids();

}  // namespace qs::payout
