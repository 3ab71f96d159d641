#pragma once
// The payout journal: every payout that moves money out of the node wallet
// on someone's behalf is opened here first, so that it is sent at most once,
// across retries, racing tasks, other processes and crashes.
//
// Its records and their format are payout_records.h, what it asks of the
// node payout_node_checks.h, the settling of a payout whose answer was lost
// payout_settle.h.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/files.h"
#include "base/json.h"
#include "base/result.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_node_checks.h"
#include "payout/payout_records.h"

namespace qs::payout {

// A signed broadcast: the hex is no transaction the node reads, or the
// node answered another txid than its bytes'.
inline constexpr std::string_view kSignedUnreadableText = "서명한 거래를 읽지 못해 보내지 않았습니다.";
inline constexpr std::string_view kSignedOtherTxidText =
    "노드가 다른 거래 번호를 답했습니다. 보냈는지 아직 몰라요 — 같은 것을 다시 보내지 마세요.";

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

// --- one guarded broadcast ---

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

}  // namespace qs::payout
