#pragma once
// The one call path to the local Ravencoin node (JSON-RPC 1.0 over HTTP on
// 127.0.0.1 with basic authentication), its credentials and endpoint.
//
// Every call blocks its thread until the node answered or the time limit ran
// out; run several at once with node_rpc_join. At most four exchanges are at
// the node at a time, later calls wait their turn in arrival order. Calls
// that change the wallet or the chain pass the quit gate and wait up to
// 180 s; every other call waits up to 20 s, the wait for a turn included.
// Answers are bounded in size by method (node_answer_bound). This is the
// module's one public header: the exchange, the transport and the reading
// of the node's configuration beneath it are the module's own.
//
// Failures are texts that can be shown to the owner unchanged, of the kinds
// NodeRefused (the node's own refusal), SentUnknown (a write call whose
// request may have reached the node: never send it again; its text begins
// with kSentUnknownPrefix), Busy (refused unsent while the wallet rescans),
// BadInput (a send or mint without the payout journal's ticket, refused
// unsent), Unavailable (the asset index off) and Upstream (every other
// failure).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
// Callers of the secret methods wipe their parameters with wipe_json_value.
#include "crypto/wipe_json.h"
#include "runtime/fair_semaphore.h"

namespace qs {

class JournalTicket;

// What a JournalTicket was made for: the one method, and for a signed
// transaction ("sendrawtransaction") the txid the journal recorded, for a
// wallet send that keeps a comment ("sendtoaddress", "sendmany") the payout
// id that goes as that comment.
struct JournalTicketFor {
  std::string method;
  std::string txid;
  std::string comment;
};

inline constexpr std::string_view kNodeRpcId = "tessel-works";
inline constexpr int kNodeWriteSeconds = 180;
inline constexpr int kNodeReadSeconds = 20;
inline constexpr std::size_t kNodeCallSlots = 4;

inline constexpr std::string_view kMalformedCookieText = "Malformed .cookie file";
inline constexpr std::string_view kRescanRefusedText =
    "지갑을 되살리는 중입니다 — 옛 거래를 찾고 있습니다. 끝나면 다시 입금을 확인합니다.";
inline constexpr std::string_view kAssetIndexOffText =
    "자산 색인이 꺼져 있습니다. 「노드 → 노드 설정 파일」에서 자산 색인을 켜면 회원권·표·굿즈가 보입니다. 한 번 켜면 "
    "장부를 다시 훑느라 몇 시간 걸립니다.";
// The node says "NOT YET ACTIVE" while the chain it has is not yet past the
// height where assets start: a fresh or catching-up node.
inline constexpr std::string_view kAssetsNotActiveText =
    "자산 기능이 아직 켜지지 않았습니다. 노드가 장부를 끝까지 따라잡으면 저절로 켜집니다 — 진행은 「노드 → 동기화와 "
    "연결」에서 보입니다.";
// With the asset index off, the index-only calls answer successfully with a
// text that starts so.
inline constexpr std::string_view kAssetIndexOffResultPrefix = "_This rpc call is not functional unless -assetindex";

// Node error codes that callers tell apart.
inline constexpr std::int64_t kNodeCodeUnlockNeeded = -13;
inline constexpr std::int64_t kNodeCodeWrongPassphrase = -14;
inline constexpr std::int64_t kNodeCodeWrongEncryptionState = -15;

// --- the methods ---

// What the call path knows of a method by its exact, case-sensitive name,
// found in one look (node_method_kinds): a call asks several of these, and
// scanning a list for each cost about a thousand instructions a call.
//   kWriteMethod    it changes the wallet or the chain ("sendmessage" among
//                   them: it broadcasts a transaction).
//   kJournalMethod  a write method that moves coins or mints: every send,
//                   transfer, issue, reissue and distribution form ravend
//                   has, "bumpfee" and "sendmessage". The call path sends
//                   one only under a JournalTicket made for it, or through
//                   the separate entries below that fix their method and
//                   pay nobody; anywhere else it is refused before a byte
//                   leaves (kOutsideJournalText, BadInput).
//   kSecretMethod   its parameters or answer carry a passphrase, recovery
//                   words or a private key: never logged, its buffers wiped.
//   kLargeAnswerMethod  its answer grows with the wallet's history, the
//                   chain, the mempool or an asset's holders (its bound is
//                   kNodeLargeAnswerBound).
inline constexpr std::uint8_t kWriteMethod = 1, kJournalMethod = 2, kSecretMethod = 4, kLargeAnswerMethod = 8;
std::uint8_t node_method_kinds(std::string_view method);

// "노드의 답이 너무 큽니다 ({method}). {bound} MiB가 넘는 답은 읽지 않습니다."
// The bound is the method's (node_exchange.h); a longer answer is cut off
// while it is read and never parsed.
std::string answer_too_large_text(std::string_view method);

// "SENT_UNKNOWN: 노드가 {seconds}초 안에 답하지 않았어요 ({method}). ..."
std::string sent_unknown_text(std::string_view method, int seconds);
// "SENT_UNKNOWN: 노드와의 연결이 답을 받기 전에 끊겼어요 ({method}). ...": the
// connection broke after the request went, before the time ran out.
std::string sent_unknown_dropped_text(std::string_view method);

// The node's own error texts that callers act on. Where a caller must read
// the node's words, it asks here: ravend's texts are matched in this one
// place.
enum class NodeSaying {
  NotYetActive,       // "NOT YET ACTIVE": assets before the chain reached them
  WrongPassphrase,    // "incorrect": the wallet passphrase was wrong
  RescanAborted,      // "Rescan aborted": "abortrescan" stopped a rescan
  NoRecoveryWords,    // "12 words": "getmywords" of a wallet not made from words
  InsufficientFunds,  // "insufficient funds" or "insufficient balance", any letter case
  Insufficient,       // "insufficient", any ASCII letter case
  AlreadyKnown,       // "txn-already-in-mempool" or "already in block chain": a broadcast the node has
  IndexOff,           // "assetindex", or opens "_This rpc call is not functional": the asset index is off
  NeedsReindex,       // "You need to rebuild the database using -reindex..." "to change -<index>": the node
                      // refused to start with an index its chain was not built with
  RewardTooSoon,      // "it is recommended to wait until chain is": a distribution too close to its snapshot
};
bool node_says(std::string_view error_text, NodeSaying saying);

// The name of a node refusal the owner meets often, read from its text
// ("<method>: <the node's message>"), for the pages to word it in Korean:
// "INSUFFICIENT_FUNDS", "INVALID_ASSET_NAME", "INVALID_ADDRESS",
// "NAME_TAKEN", "WRONG_PASSPHRASE", "WALLET_LOCKED", "NODE_STARTING" or
// "FEE"; empty for any other.
std::string_view node_refusal_code(std::string_view refusal_text);

// "{method}: 돈을 옮기거나 발행하는 호출은 지급 기록을 거쳐야 합니다. 노드에 보내지 않았습니다."
inline constexpr std::string_view kOutsideJournalText =
    "돈을 옮기거나 발행하는 호출은 지급 기록을 거쳐야 합니다. 노드에 보내지 않았습니다.";

// node_transfer_to_own of an address the node does not call the wallet's:
// "{address}: 이 지갑의 주소가 아니라서 보내지 않았습니다."
inline constexpr std::string_view kNotOwnAddressText = "이 지갑의 주소가 아니라서 보내지 않았습니다.";

// --- credentials and endpoint ---

// The port read from an "rpcport" value: an optional "+" and digits only,
// 0 to 65535; anything else gives `default_port`.
int node_rpc_port_of(std::optional<std::string_view> value, int default_port);

// --- the call ---

// The whole outcome of one call: the result, or the failure text and, when
// the node itself answered with an error object, its numeric code.
struct NodeAnswer {
  std::optional<Json> result;
  std::string error;
  std::optional<std::int64_t> code;
  // The node judged the call and turned it down (its own error object, or
  // the credentials refused with 401/403): nothing it was asked to do was
  // done. Every other failure may hide a call that went through.
  bool refused = false;
  // A write whose request may have reached the node and whose answer is
  // lost or unreadable: never send it again.
  bool outcome_unknown = false;
  // The node runs without the asset index this call needs.
  bool index_off = false;
  // The node refused an asset call while assets are not yet active on the
  // chain it has (kAssetsNotActiveText): refused, the chain's state in the
  // way.
  bool not_active = false;
  // Refused before it left while the wallet rescans (kRescanRefusedText):
  // nothing was sent; ask again once the rescan is over.
  bool rescanning = false;
  // Refused before it left (the quit gate, a rescan, no credentials, a
  // connection refused, no turn in time): the node saw nothing.
  bool never_left = false;
  // The node could not be asked: no credentials, no connection, an answer
  // that is not the node's. Nothing was done.
  bool unreachable = false;
  // A journal method called without the journal's ticket: refused unsent.
  bool outside_journal = false;

  bool ok() const { return result.has_value(); }
  // BadInput (outside the journal), Conflict (assets not yet active),
  // Upstream (the login turned down), NodeRefused, SentUnknown, Unavailable
  // (the index off), Busy (the wallet rescans), NodeUnreachable, else
  // Upstream.
  // A NodeRefused failure's text is the node's own words.
  ErrorKind kind() const;
  Result<Json> take() &&;
};

// What lets a call of a journal method through: made only by the payout
// journal (make_journal_ticket, called by payout_once and
// payout_broadcast_once; a mint's mint_once goes through the first) once the
// payout is written down there, for what JournalTicketFor says. Every entry
// reads it, whichever carries it: another method, a signed transaction
// whose bytes have another txid, a wallet send whose comment is not the
// ticket's, or a ticket the journal did not make (forged by a cast) is
// refused unsent (BadInput). It lives as long as its call and is never
// copied or moved.
class JournalTicket {
 public:
  JournalTicket(const JournalTicket&) = delete;
  JournalTicket& operator=(const JournalTicket&) = delete;
  ~JournalTicket();
  std::string_view method() const { return made_for_.method; }
  std::string_view txid() const { return made_for_.txid; }
  std::string_view comment() const { return made_for_.comment; }

 private:
  explicit JournalTicket(JournalTicketFor what);
  // The one maker: declared nowhere else, so no other file finds it, and
  // defined (not inline) in payout_journal.cpp alone, so a second definition
  // fails to link; only those two files name it (layout:ModuleRules).
  friend JournalTicket make_journal_ticket(JournalTicketFor what);
  JournalTicketFor made_for_;
};

// Where a wallet send keeps its comment among its parameters ("sendtoaddress"
// the third, "sendmany" the fourth); none for a method that keeps none.
std::optional<std::size_t> wallet_comment_index(std::string_view method);

// node_rpc: the result or the failure text.
Result<Json> node_rpc(std::string_view method, const Json& params);
// The same call, keeping the node's error code.
NodeAnswer node_rpc_request(std::string_view method, const Json& params);
// The same within a shorter bound of the caller's (never a longer one):
// the call gives up by then, as it does at its own limit.
NodeAnswer node_rpc_request_within(std::string_view method, const Json& params, std::chrono::milliseconds within);

// The journal's call of the method its ticket was made for.
NodeAnswer node_rpc_request(const JournalTicket& ticket, std::string_view method, const Json& params);
// A transaction signed already ("sendrawtransaction" of the hex alone),
// under the ticket the journal made once it recorded the txid: the hex must
// have that txid (transaction_id), so a fresh payment never goes out
// without its record.
NodeAnswer node_broadcast_signed(const JournalTicket& ticket, std::string_view hex);

// The two sends that pay nobody, each through its own entry that fixes the
// method, so that neither is a way around the journal; only the network's
// fee leaves the wallet:
// A message on a channel the wallet holds ("sendmessage"): the node sends
// the channel's token back to the wallet with the message; only the fee
// leaves, nobody is paid.
NodeAnswer node_post_message(std::string_view channel, std::string_view ipfs_hash);
// An asset's quantity moved to an address of the wallet's own ("transfer"),
// refused unsent unless the node says the address is the wallet's
// ("validateaddress" ismine): nothing leaves the wallet.
NodeAnswer node_transfer_to_own(std::string_view asset, const Json& qty, std::string_view address);

// Several calls at the same time; answers in the order of the calls.
struct NodeCall {
  std::string method;
  Json params;
};
std::vector<NodeAnswer> node_rpc_join(const std::vector<NodeCall>& calls);

// The wallet's lock state: `unlocked_until` is the node's value when it is
// a signed 64-bit whole number (encrypted), none without encryption.
struct WalletLockState {
  bool encrypted = false;
  bool unlocked = true;
  std::optional<std::int64_t> unlocked_until;
};
const RecordForm<WalletLockState>& record_form(Tag<WalletLockState>);
// From "getwalletinfo": unlocked without encryption or while unlocked_until
// is not 0.
Result<WalletLockState> wallet_lock_reading();

// --- process-wide state used by the call path ---

// Raised while the recovery-words restore has the node rescan the wallet:
// every call but "stop" and "abortrescan" is refused meanwhile.
void set_wallet_rescan_active(bool on);
bool wallet_rescan_active();

// Told of every successful call (method, result); the companion window
// watches "listsinceblock" and "listtransactions" answers for deposits.
// The hook must not fail or call the node.
using NodeDepositHook = std::function<void(std::string_view method, const Json& result)>;
void set_node_deposit_hook(NodeDepositHook hook);

// The owner's sentence for a node that could not be asked (a failure of
// kind NodeUnreachable, whose text is the node's or the connection's own
// words): which case it is, as the node's supervision tells it, or
// kNodeAwayText when nothing tells. The words go to the log, once while
// they stay the same.
inline constexpr std::string_view kNodeAwayText = "노드에 닿지 못했습니다. 노드가 꺼져 있거나 아직 켜지는 중입니다.";
// A login the node turned down (HTTP 401 or 403: the password or the cookie
// is not the node's any more), of kind Upstream (and refused: nothing was
// done); the node's answer goes to the log.
inline constexpr std::string_view kNodeLoginRefusedText =
    "노드가 이 프로그램의 로그인을 거절했습니다. 노드의 설정이나 쿠키가 바뀌었습니다. "
    "「노드」 화면에서 노드를 다시 켜거나, rpcuser/rpcpassword 를 확인해 주세요.";
using NodeAwayWords = std::function<std::string()>;
void set_node_away_words(NodeAwayWords words);
std::string node_away_text(std::string_view node_words);
// A failure's text as the owner reads it inside another answer: a node that
// could not be asked in those words, anything else as it is.
std::string owner_failure_text(const Error& failure);

// The four permits of the node exchanges (for tests and status).
FairSemaphore& node_call_slots();
// Of them, the part a stranger's request to the shop may hold, and the
// part of strangers' orders.
FairSemaphore& open_request_slots_for_tests();
FairSemaphore& order_request_slots_for_tests();

// --- calls of their own, past the call path's gates ---

// Bounds on the answer text, by method: a larger answer is cut off while it
// is read and never parsed (parsing takes many times the text's size).
inline constexpr std::size_t kNodeAnswerBound = 8u * 1024 * 1024;
inline constexpr std::size_t kNodeLargeAnswerBound = 64u * 1024 * 1024;
inline constexpr std::size_t kNodeSecretAnswerBound = 1024 * 1024;
std::size_t node_answer_bound(std::string_view method);

// Where such a call goes.
struct NodeRoute {
  // Nothing: the program's node. Otherwise a node of its own on
  // 127.0.0.1:port whose ".cookie" is this file.
  std::optional<std::filesystem::path> cookie;
  int port = 0;
};

enum class NodeOutcome {
  Result,         // the reply's "result", null included
  NodeError,      // the reply's "error" was set
  NoResult,       // JSON with neither (or not an object)
  NotJson,        // an answer that does not parse; detail: the parser's words
  TooLarge,       // the answer passed node_answer_bound: not read on, not parsed
  NoAnswer,       // see sent and timed_out; detail: the client's words
  NoCredentials,  // detail: the call path's text for it
};

struct NodeExchangeOutcome {
  NodeOutcome kind = NodeOutcome::NoAnswer;
  std::optional<Json> result;
  std::optional<std::string> error_message;  // error.message when it is a text
  std::optional<std::int64_t> error_code;    // error.code when it is an integer
  std::string detail;
  int port = 0;            // where it went: "http://127.0.0.1:<port>"
  long status = 0;         // the HTTP status when an answer came
  bool sent = false;       // the request may have reached the node
  bool timed_out = false;  // the limit ran out
};

// One exchange as the call path makes it (the credentials, the bound on the
// answer, the decoding, the wiping of a secret method's texts), with none of
// its gates: no quit gate, no rescan guard, no turn at the node, no log
// line, and its texts left to the caller. The sales account's two secret
// methods and the words restore's own calls go so. A method that moves
// coins or mints is never sent this way: NoCredentials naming it.
struct OwnNodeCall {
  std::string_view method;
  const Json& params;
  std::string_view id;
  std::chrono::milliseconds limit;  // the whole call
  NodeRoute route{};
  bool send_once = false;  // never sent twice: always on a fresh connection
};
NodeExchangeOutcome node_own_call(const OwnNodeCall& call);

// Test hook: shorter time limits for reading and writing calls (the texts
// keep naming 20 and 180 seconds). Zero restores the real limits.
void set_node_call_limits_for_tests(std::chrono::milliseconds read, std::chrono::milliseconds write);

}  // namespace qs
