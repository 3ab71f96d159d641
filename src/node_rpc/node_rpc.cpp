#include "node_rpc/node_rpc.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "base/files.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "crypto/secure.h"
#include "crypto/transaction_id.h"
#include "home/paths.h"
#include "home/quit_gate.h"
#include "net/http_status.h"
#include "net/request_class.h"
#include "node_rpc/file_cache.h"
#include "node_rpc/node_conf_read.h"
#include "node_rpc/node_exchange.h"
#include "runtime/runtime.h"
#include "runtime/spawn_value.h"

namespace qs {

namespace {

constexpr std::array<std::string_view, 24> kWriteMethods = {
    "issue",
    "reissue",
    "issueunique",
    "transfer",
    "transferfromaddress",
    "transferfromaddresses",
    "transferqualifier",
    "sendtoaddress",
    "sendfromaddress",
    "sendmany",
    "sendrawtransaction",
    "issuequalifierasset",
    "issuerestrictedasset",
    "reissuerestrictedasset",
    "addtagtoaddress",
    "removetagfromaddress",
    "freezeaddress",
    "unfreezeaddress",
    "freezerestrictedasset",
    "unfreezerestrictedasset",
    "sendmessage",
    "distributereward",
    "sendfrom",
    "bumpfee",
};

// The write methods that move coins or mint (ravend 4.6.1's wallet, asset,
// restricted-asset, reward and message tables). The tag and freeze methods
// change what an address may do and pay nobody; "sendrawtransaction" is
// here too, its signed broadcasts go through node_broadcast_signed.
constexpr std::array<std::string_view, 18> kJournalMethods = {
    "sendtoaddress",
    "sendfromaddress",
    "sendmany",
    "sendfrom",
    "sendrawtransaction",
    "sendmessage",
    "bumpfee",
    "transfer",
    "transferfromaddress",
    "transferfromaddresses",
    "transferqualifier",
    "issue",
    "issueunique",
    "issuequalifierasset",
    "issuerestrictedasset",
    "reissue",
    "reissuerestrictedasset",
    "distributereward",
};

constexpr std::array<std::string_view, 5> kSecretMethods = {
    "getmywords", "walletpassphrase", "walletpassphrasechange", "encryptwallet", "dumpprivkey"};

// Parsing an answer takes many times its text in memory (a 100 MB answer
// took 1.7 GB) and is not covered by the call's time limit, so the answer
// text is bounded by what the method can sensibly bring:
//   8 MiB   every method not named below: a block header, one transaction,
//           a balance or a status are far smaller.
//   64 MiB  the methods below, whose answers grow with the wallet's
//           history, the chain, the mempool or an asset's holders.
//   1 MiB   the secret methods: their answers are a few hundred bytes, and
//           the less text that holds a secret the better.
constexpr std::array<std::string_view, 18> kLargeAnswerMethods = {
    "listtransactions",
    "listsinceblock",
    "listunspent",
    "listaddressgroupings",
    "listreceivedbyaddress",
    "listassets",
    "listmyassets",
    "listaddressesbyasset",
    "listassetbalancesbyaddress",
    "getblock",
    "getrawmempool",
    "getrawtransaction",
    "decoderawtransaction",
    "gettransaction",
    "getaddresstxids",
    "getaddressdeltas",
    "getaddressutxos",
    "getaddressmempool",
};

// Every method named above with its kinds, in a table looked up by a hash
// of the name's length and three of its bytes: a look costs a probe or two.
struct NamedMethod {
  std::string_view name;
  std::uint8_t kinds = 0;
};
struct MethodTable {
  static constexpr std::size_t kSlots = 256;  // a fifth of them used
  std::vector<NamedMethod> methods;
  std::array<std::uint8_t, kSlots> slot{};  // 1 + the method's place; 0: free

  static std::size_t hash(std::string_view name) {
    const auto byte = [name](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(name[i])); };
    return (name.size() * 131 + byte(0) * 31 + byte(name.size() / 2) * 7 + byte(name.size() - 1)) % kSlots;
  }
  // The method's place, or its free slot when it is not in the table.
  std::pair<std::size_t, bool> find(std::string_view name) const {
    for (std::size_t at = hash(name);; at = (at + 1) % kSlots) {
      if (slot[at] == 0) return {at, false};
      if (methods[slot[at] - 1].name == name) return {slot[at] - 1u, true};
    }
  }
};

const MethodTable& named_methods() {
  static const MethodTable table = [] {
    MethodTable t;
    const auto add = [&t](const auto& list, std::uint8_t kind) {
      for (std::string_view name : list) {
        const auto [at, found] = t.find(name);
        if (found) {
          t.methods[at].kinds |= kind;
        } else {
          t.methods.push_back({name, kind});
          t.slot[at] = static_cast<std::uint8_t>(t.methods.size());
        }
      }
    };
    add(kWriteMethods, kWriteMethod);
    add(kJournalMethods, kJournalMethod);
    add(kSecretMethods, kSecretMethod);
    add(kLargeAnswerMethods, kLargeAnswerMethod);
    return t;
  }();
  return table;
}

std::atomic<bool> g_rescan_active{false};
std::atomic<std::int64_t> g_test_read_ms{0};
std::atomic<std::int64_t> g_test_write_ms{0};

std::chrono::milliseconds call_limit(bool write) {
  const std::int64_t test_ms = (write ? g_test_write_ms : g_test_read_ms).load();
  if (test_ms > 0) return std::chrono::milliseconds(test_ms);
  return std::chrono::seconds(write ? kNodeWriteSeconds : kNodeReadSeconds);
}

// Held by pointer, so a call takes it without copying the function.
std::mutex g_hook_mu;
// Never destroyed: a node call on a runtime thread may still read it as the process ends.
std::shared_ptr<const NodeDepositHook>& deposit_hook_slot() {
  static NeverDestroyed<std::shared_ptr<const NodeDepositHook>> value;
  return *value;
}
// Moves on, under g_hook_mu, each time the hook is set.
std::atomic<std::uint64_t> g_hook_version{0};

void note_deposits(std::string_view method, const Json& result) {
  // Each thread keeps the hook it saw last while no other is set: taking it
  // under the lock on every call moved the lock's and the count's cache
  // lines between the callers' processors.
  thread_local std::shared_ptr<const NodeDepositHook> seen;
  thread_local std::uint64_t seen_version = 0;
  if (g_hook_version.load(std::memory_order_acquire) != seen_version) {
    std::lock_guard lock(g_hook_mu);
    seen = deposit_hook_slot();
    seen_version = g_hook_version.load(std::memory_order_relaxed);
  }
  if (seen && *seen) (*seen)(method, result);
}

std::string timed_out_text(std::string_view method) {
  std::string out = "노드가 ";
  out.append(std::to_string(kNodeReadSeconds)).append("초 안에 답하지 않았습니다 (").append(method);
  out.append("). 따라잡는 중이거나 바쁠 수 있습니다.");
  return out;
}

std::string node_url(int port) { return "http://127.0.0.1:" + std::to_string(port); }

std::string unreachable_text(std::string_view url, std::string_view why) {
  return "노드에 닿지 못했습니다 (" + std::string(url) + "): " + std::string(why);
}

std::string not_json_text(std::string_view why) { return "Node returned something that is not JSON: " + std::string(why); }

std::mutex g_words_logged_mu;
// Never destroyed: a node call on a runtime thread may still read it as the process ends.
std::string& words_logged() {
  static NeverDestroyed<std::string> value;
  return *value;
}

// The node's or the connection's own words go to the log, once while they
// stay the same: the window asks again every few seconds.
void log_node_words_once(std::string line) {
  {
    std::lock_guard lock(g_words_logged_mu);
    if (words_logged() == line) return;
    words_logged() = line;
  }
  log_line("node_rpc", line);
}

NodeAnswer failure(std::string text, std::optional<std::int64_t> code = std::nullopt) {
  NodeAnswer a;
  a.error = std::move(text);
  a.code = code;
  return a;
}

NodeAnswer out_of_reach(std::string text) {
  NodeAnswer a = failure(std::move(text));
  a.unreachable = true;
  return a;
}

// `dropped`: the connection broke before any answer, well within the limit.
NodeAnswer unknown_outcome(std::string_view method, bool dropped = false) {
  NodeAnswer a = failure(dropped ? sent_unknown_dropped_text(method) : sent_unknown_text(method, kNodeWriteSeconds));
  a.outcome_unknown = true;
  return a;
}

NodeAnswer answer_of_outcome(std::string_view method, bool write, bool refused, NodeExchangeOutcome&& x);

// The call path's texts for the outcome of its exchange.
NodeAnswer call_path_answer(std::string_view method, bool write, NodeExchangeOutcome&& x) {
  // A write that may have reached the node and whose answer is lost or
  // unreadable has an unknown outcome; one the node refused did not happen.
  const std::optional<HttpStatus> named = http_status_from_wire(x.status);
  const bool refused = named == HttpStatus::unauthorized || named == HttpStatus::forbidden;
  NodeAnswer a = answer_of_outcome(method, write, refused, std::move(x));
  if (!a.ok()) a.refused = a.refused || refused;
  return a;
}

// Refused before a byte of the request left: the node saw nothing.
NodeAnswer unsent(NodeAnswer a) {
  a.never_left = true;
  return a;
}

NodeAnswer answer_of_outcome(std::string_view method, bool write, bool refused, NodeExchangeOutcome&& x) {
  switch (x.kind) {
    case NodeOutcome::NoCredentials: return unsent(out_of_reach(std::move(x.detail)));
    case NodeOutcome::NoAnswer: {
      // Nothing was sent when the connection failed or the time ran out
      // before the request left (a node stopping, no turn in time): the
      // outcome is known, it did not happen.
      if (write && x.sent) return unknown_outcome(method, !x.timed_out);
      NodeAnswer a =
          x.timed_out ? failure(timed_out_text(method)) : out_of_reach(unreachable_text(node_url(x.port), x.detail));
      return x.sent ? a : unsent(std::move(a));
    }
    case NodeOutcome::TooLarge:
      if (write && !refused) return unknown_outcome(method);
      return failure(answer_too_large_text(method));
    case NodeOutcome::NotJson:
      if (refused) {
        // ravend answers a login it turns down with an empty body.
        log_node_words_once("the node turned down the login (HTTP " + std::to_string(x.status) + ", " +
                            node_url(x.port) + "): " + not_json_text(x.detail));
        return out_of_reach(std::string(kNodeLoginRefusedText));
      }
      if (write) return unknown_outcome(method);
      return out_of_reach(not_json_text(x.detail));
    case NodeOutcome::NoResult:
      return failure(std::string(method) + ": response had no result");
    case NodeOutcome::NodeError: {
      const std::string message = x.error_message.value_or("unknown error");
      const bool not_active = node_says(message, NodeSaying::NotYetActive);
      NodeAnswer a = not_active ? failure(std::string(kAssetsNotActiveText), x.error_code)
                                : failure(std::string(method) + ": " + message, x.error_code);
      a.refused = true;
      a.not_active = not_active;
      return a;
    }
    case NodeOutcome::Result:
      if (x.result && x.result->is_string() &&
          x.result->get_ref<const std::string&>().starts_with(kAssetIndexOffResultPrefix)) {
        NodeAnswer a = failure(std::string(kAssetIndexOffText));
        a.index_off = true;
        return a;
      }
      break;
  }
  NodeAnswer out;
  out.result = std::move(x.result);
  note_deposits(method, *out.result);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- methods

std::uint8_t node_method_kinds(std::string_view method) {
  if (method.empty()) return 0;
  const MethodTable& table = named_methods();
  const auto [at, found] = table.find(method);
  return found ? table.methods[at].kinds : 0;
}

std::size_t node_answer_bound_of(std::uint8_t kinds) {
  if (kinds & kSecretMethod) return kNodeSecretAnswerBound;
  if (kinds & kLargeAnswerMethod) return kNodeLargeAnswerBound;
  return kNodeAnswerBound;
}

std::size_t node_answer_bound(std::string_view method) { return node_answer_bound_of(node_method_kinds(method)); }

std::string sent_unknown_text(std::string_view method, int seconds) {
  std::string out = "노드가 ";
  out.append(std::to_string(seconds)).append("초 안에 답하지 않았어요 (").append(method);
  out.append("). 보냈는지 아직 몰라요 — 기록될 때까지 기다려 주세요. 같은 것을 다시 보내지 마세요.");
  return sent_unknown_message(out);
}

std::string sent_unknown_dropped_text(std::string_view method) {
  std::string out = "노드와의 연결이 답을 받기 전에 끊겼어요 (";
  out.append(method).append("). 보냈는지 아직 몰라요 — 기록될 때까지 기다려 주세요. 같은 것을 다시 보내지 마세요.");
  return sent_unknown_message(out);
}

bool node_says(std::string_view error_text, NodeSaying saying) {
  const auto holds = [](std::string_view text, std::string_view words) {
    return text.find(words) != std::string_view::npos;
  };
  switch (saying) {
    case NodeSaying::NotYetActive:
      return holds(error_text, "NOT YET ACTIVE");
    case NodeSaying::WrongPassphrase:
      return holds(error_text, "incorrect");
    case NodeSaying::RescanAborted:
      return holds(error_text, "Rescan aborted");
    case NodeSaying::NoRecoveryWords:
      return holds(error_text, "12 words");
    case NodeSaying::InsufficientFunds: {
      const std::string lower = to_lower_unicode(error_text);
      return holds(lower, "insufficient funds") || holds(lower, "insufficient balance");
    }
    case NodeSaying::Insufficient:
      return holds(to_lower_ascii(error_text), "insufficient");
    case NodeSaying::AlreadyKnown:
      return holds(error_text, "txn-already-in-mempool") || holds(error_text, "already in block chain");
    case NodeSaying::IndexOff:
      return holds(error_text, "assetindex") || error_text.starts_with("_This rpc call is not functional");
    case NodeSaying::NeedsReindex:
      return holds(error_text, "You need to rebuild the database using -reindex") && holds(error_text, " to change -");
    case NodeSaying::RewardTooSoon: return holds(error_text, "it is recommended to wait until chain is");
  }
  return false;
}

std::string_view node_refusal_code(std::string_view refusal_text) {
  // The node's message follows the method's name.
  const std::size_t opening = refusal_text.find(": ");
  const std::string said =
      to_lower_ascii(opening == std::string_view::npos ? refusal_text : refusal_text.substr(opening + 1));
  const auto holds = [&said](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&said](std::string_view w) { return said.find(w) != std::string::npos; });
  };
  // In this order: the first that holds names it.
  if (holds({"insufficient funds"})) return "INSUFFICIENT_FUNDS";
  if (holds({"invalid asset name"})) return "INVALID_ASSET_NAME";
  if (holds({"invalid address", "invalid ravencoin address", "invalid rvn address"})) return "INVALID_ADDRESS";
  if (holds({"already in use", "already exists"})) return "NAME_TAKEN";
  if (holds({"passphrase"}) && holds({"incorrect"})) return "WRONG_PASSPHRASE";
  if (holds({"wallet is locked", "unlock the wallet"})) return "WALLET_LOCKED";
  if (holds({"loading", "verifying", "rewinding", "activating best chain"})) return "NODE_STARTING";
  if (holds({"fee"})) return "FEE";
  return {};
}

std::string answer_too_large_text(std::string_view method) {
  std::string out = "노드의 답이 너무 큽니다 (";
  out.append(method).append("). ");
  out.append(std::to_string(node_answer_bound(method) / (1024 * 1024))).append(" MiB가 넘는 답은 읽지 않습니다.");
  return out;
}

// ---------------------------------------------------------------- credentials

// The node folder, dorod.conf and .cookie are kept by file identity
// (node_call_endpoint): a call costs a few stats, and a new cookie or a
// changed setting is used by the very next call.
int node_rpc_port_of(std::optional<std::string_view> value, int default_port) {
  if (!value) return default_port;
  std::string_view v = trim_unicode_ws(*value);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return default_port;
  unsigned long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return default_port;
    n = n * 10 + static_cast<unsigned long>(c - '0');
    if (n > 65535) return default_port;
  }
  return static_cast<int>(n);
}

// ---------------------------------------------------------------- the call

ErrorKind NodeAnswer::kind() const {
  if (outside_journal) return ErrorKind::BadInput;
  // Refused in these two as well, in the core's words rather than the
  // node's: the pages put only the node's words under their sentence.
  if (not_active) return ErrorKind::Conflict;
  if (refused && unreachable) return ErrorKind::Upstream;  // the login turned down
  if (refused) return ErrorKind::NodeRefused;
  if (outcome_unknown) return ErrorKind::SentUnknown;
  if (index_off) return ErrorKind::Unavailable;
  if (rescanning) return ErrorKind::Busy;
  if (unreachable) return ErrorKind::NodeUnreachable;
  return ErrorKind::Upstream;
}

Result<Json> NodeAnswer::take() && {
  if (result) return std::move(*result);
  return Error{kind(), std::move(error)};
}

// ---------------------------------------------------------------- tickets

std::optional<std::size_t> wallet_comment_index(std::string_view method) {
  if (method == "sendtoaddress") return 2;
  if (method == "sendmany") return 3;
  return std::nullopt;
}

namespace {

// The tickets the journal has made and that still live: an entry takes only
// one of these, so a ticket that never went through its constructor (made by
// a cast) is no ticket.
std::mutex g_tickets_mu;
std::unordered_set<const JournalTicket*>& live_tickets() {
  static NeverDestroyed<std::unordered_set<const JournalTicket*>> tickets;
  return *tickets;
}

// Whether the ticket lets this very call through: a live ticket of the
// journal's, made for the method, and for what it goes with: a signed
// transaction's bytes of its txid, a wallet send's comment of its payout id.
bool ticket_lets(const JournalTicket& ticket, std::string_view method, const Json& params) {
  {
    std::lock_guard lock(g_tickets_mu);
    if (live_tickets().count(&ticket) == 0) return false;
  }
  if (ticket.method() != method) return false;
  if (method == "sendrawtransaction") {
    if (ticket.txid().empty() || !params.is_array() || params.size() != 1 || !params[0].is_string()) return false;
    const std::optional<std::string> txid = transaction_id(params[0].get_ref<const std::string&>());
    if (!txid || *txid != ticket.txid()) return false;
  } else if (!ticket.txid().empty()) {
    return false;
  }
  if (!ticket.comment().empty()) {
    const std::optional<std::size_t> at = wallet_comment_index(method);
    if (!at || !params.is_array() || params.size() <= *at || !params[*at].is_string() ||
        params[*at].get_ref<const std::string&>() != ticket.comment())
      return false;
  }
  return true;
}

NodeAnswer outside_journal(std::string_view method) {
  NodeAnswer refused = failure(std::string(method) + ": " + std::string(kOutsideJournalText));
  refused.outside_journal = true;
  refused.never_left = true;
  log_line("node_rpc", refused.error);
  return refused;
}

}  // namespace

JournalTicket::JournalTicket(JournalTicketFor what) : made_for_(std::move(what)) {
  std::lock_guard lock(g_tickets_mu);
  live_tickets().insert(this);
}

JournalTicket::~JournalTicket() {
  std::lock_guard lock(g_tickets_mu);
  live_tickets().erase(this);
}

namespace {

// A message of the channel's own: its name and a hash, nothing more.
bool message_lets(const Json& params) {
  return params.is_array() && params.size() == 2 && params[0].is_string() && params[1].is_string();
}

// An asset, a quantity and an address the node calls the wallet's; why not
// in `refused` (the node's answer when it could not say).
bool own_transfer_lets(const Json& params, NodeAnswer& refused) {
  if (!params.is_array() || params.size() != 3 || !params[0].is_string() || !params[2].is_string()) {
    refused = outside_journal("transfer");
    return false;
  }
  const std::string& address = params[2].get_ref<const std::string&>();
  NodeAnswer seen = node_rpc_request("validateaddress", Json::array({address}));
  if (!seen.ok()) {
    refused = std::move(seen);
    return false;
  }
  const Json& mine = seen.result->is_object() ? seen.result->value("ismine", Json()) : Json();
  if (mine.is_boolean() && mine.get<bool>()) return true;
  refused = failure(address + ": " + std::string(kNotOwnAddressText));
  refused.outside_journal = true;
  refused.never_left = true;
  return false;
}

}  // namespace

JournalPass journal_pass(const PassAsk& ask, NodeAnswer& refused) {
  bool lets = false;
  switch (ask.what) {
    case PassFor::ticket:
      lets = ask.ticket != nullptr && ticket_lets(*ask.ticket, ask.method, ask.params);
      if (!lets) refused = outside_journal(ask.method);
      break;
    case PassFor::message:
      lets = ask.method == "sendmessage" && message_lets(ask.params);
      if (!lets) refused = outside_journal(ask.method);
      break;
    case PassFor::own_transfer:
      if (ask.method == "transfer") {
        lets = own_transfer_lets(ask.params, refused);
      } else {
        refused = outside_journal(ask.method);
      }
      break;
    case PassFor::count: refused = outside_journal(ask.method); break;
  }
  if (!lets) return JournalPass({}, nullptr);
  return JournalPass(ask.method, &ask.params);
}

namespace {

// Of the node's permits, the part a stranger's request to the shop may hold
// (net/request_class.h), and apart from it the part of strangers' orders,
// so that an order never waits behind strangers' reads: the rest stay free
// for the shop's own, the desk's commands and the program's own work. Null
// for those.
// Never destroyed, as every share below: a node call on a runtime thread
// may still wait for a permit as the process ends.
FairSemaphore& open_request_share() {
  static NeverDestroyed<FairSemaphore> slots(kNodeCallSlots / 2);
  return *slots;
}

FairSemaphore& order_request_share() {
  static NeverDestroyed<FairSemaphore> slots(kNodeCallSlots / 4);
  return *slots;
}

FairSemaphore* open_request_slots() {
  switch (running_request_class()) {
    case RequestClass::own: return nullptr;
    case RequestClass::intake: return &order_request_share();
    case RequestClass::open:
    case RequestClass::open_slow:
    case RequestClass::open_remote: break;
  }
  return &open_request_share();
}

// Within the method's own limit, or `within` when that is shorter.
NodeAnswer request_within(std::string_view method, const Json& params,
                          std::optional<std::chrono::milliseconds> within = std::nullopt,
                          const JournalPass* pass = nullptr) {
  const std::uint8_t kinds = node_method_kinds(method);
  if ((kinds & kJournalMethod) && (!pass || pass->method() != method)) return outside_journal(method);
  const bool write = kinds & kWriteMethod;
  const std::chrono::milliseconds limit = within ? std::min(call_limit(write), *within) : call_limit(write);
  std::optional<NodeCallGuard> admitted;
  if (write) {
    auto g = NodeCallGuard::admit();
    if (!g) {
      NodeAnswer refused = failure(g.message());
      refused.never_left = true;
      return refused;
    }
    admitted.emplace(std::move(*g));
  }
  if (wallet_rescan_active() && method != "stop" && method != "abortrescan") {
    NodeAnswer refused = failure(std::string(kRescanRefusedText));
    refused.rescanning = true;
    refused.never_left = true;
    return refused;
  }
  // The permit is given back before the admission ends (`admitted`
  // outlives the exchange). The wait for it counts toward the limit.
  return call_path_answer(method, write,
                          node_exchange({.method = method,
                                         .params = params,
                                         .id = kNodeRpcId,
                                         .limit = limit,
                                         .send_once = write,  // a write goes out once, on a fresh connection
                                         .permits = &node_call_slots(),
                                         .share = open_request_slots(),
                                         .journal = pass}));
}

// The journal's call under its ticket, the pass made from it.
NodeAnswer ticketed(const JournalTicket& ticket, std::string_view method, const Json& params) {
  NodeAnswer refused;
  const JournalPass pass = journal_pass({PassFor::ticket, method, params, &ticket}, refused);
  if (pass.method().empty()) return refused;
  return request_within(method, params, std::nullopt, &pass);
}

}  // namespace

NodeAnswer node_rpc_request(std::string_view method, const Json& params) { return request_within(method, params); }

NodeAnswer node_rpc_request_within(std::string_view method, const Json& params, std::chrono::milliseconds within) {
  return request_within(method, params, within);
}

Result<Json> node_rpc(std::string_view method, const Json& params) {
  return node_rpc_request(method, params).take();
}

NodeAnswer node_rpc_request(const JournalTicket& ticket, std::string_view method, const Json& params) {
  return ticketed(ticket, method, params);
}

NodeAnswer node_broadcast_signed(const JournalTicket& ticket, std::string_view hex) {
  // What goes is the transaction the journal recorded, and nothing else.
  return ticketed(ticket, "sendrawtransaction", Json::array({std::string(hex)}));
}

NodeAnswer node_post_message(std::string_view channel, std::string_view ipfs_hash) {
  const Json params = Json::array({std::string(channel), std::string(ipfs_hash)});
  NodeAnswer refused;
  const JournalPass pass = journal_pass({PassFor::message, "sendmessage", params}, refused);
  if (pass.method().empty()) return refused;
  return request_within("sendmessage", params, std::nullopt, &pass);
}

NodeAnswer node_transfer_to_own(std::string_view asset, const Json& qty, std::string_view address) {
  const Json params = Json::array({std::string(asset), qty, std::string(address)});
  NodeAnswer refused;
  const JournalPass pass = journal_pass({PassFor::own_transfer, "transfer", params}, refused);
  if (pass.method().empty()) return refused;
  return request_within("transfer", params, std::nullopt, &pass);
}

NodeExchangeOutcome node_own_call(const OwnNodeCall& call) {
  return node_exchange({.method = call.method,
                        .params = call.params,
                        .id = call.id,
                        .limit = call.limit,
                        .route = call.route,
                        .send_once = call.send_once});
}

std::vector<NodeAnswer> node_rpc_join(const std::vector<NodeCall>& calls) {
  std::vector<NodeAnswer> out(calls.size());
  if (calls.empty()) return out;
  // Each call beside the first owns its copy (an exception here leaves it
  // running), and takes the permits of the request it is made for.
  std::vector<std::future<NodeAnswer>> running;
  running.reserve(calls.size() - 1);
  for (std::size_t i = 1; i < calls.size(); ++i)
    running.push_back(rt_spawn_value([call = calls[i], admitted = running_request_class()] {
      const RequestClassScope as(admitted);
      return node_rpc_request(call.method, call.params);
    }));
  out[0] = node_rpc_request(calls[0].method, calls[0].params);
  for (std::size_t i = 0; i < running.size(); ++i) {
    try {
      out[i + 1] = running[i].get();
    } catch (const std::exception& e) {
      out[i + 1] = failure(e.what());
    }
  }
  return out;
}

BOOST_DESCRIBE_STRUCT(WalletLockState, (), (encrypted, unlocked, unlocked_until))
const RecordForm<WalletLockState>& record_form(Tag<WalletLockState>) {
  using S = WalletLockState;
  static const RecordForm<S> form = described_form<S>("WalletLockState");
  return form;
}

Result<WalletLockState> wallet_lock_reading() {
  auto info = node_rpc("getwalletinfo", Json::array());
  if (!info) return std::move(info).take_error();
  std::optional<std::int64_t> until;
  if (info->is_object()) {
    if (auto it = info->find("unlocked_until"); it != info->end()) {
      if (it->is_number_unsigned()) {
        auto u = it->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          until = static_cast<std::int64_t>(u);
      } else if (it->is_number_integer()) {
        until = it->get<std::int64_t>();
      }
    }
  }
  return WalletLockState{until.has_value(), !until.has_value() || *until != 0, until};
}

// ---------------------------------------------------------------- state

void set_wallet_rescan_active(bool on) { g_rescan_active.store(on, std::memory_order_relaxed); }
bool wallet_rescan_active() { return g_rescan_active.load(std::memory_order_relaxed); }

void set_node_deposit_hook(NodeDepositHook hook) {
  auto held = std::make_shared<const NodeDepositHook>(std::move(hook));
  std::lock_guard lock(g_hook_mu);
  deposit_hook_slot().swap(held);
  g_hook_version.fetch_add(1, std::memory_order_release);
}  // the hook let go is destroyed after the lock is given back

namespace {
std::mutex g_away_mu;
// Never destroyed: a node call on a runtime thread may still read it as the process ends.
std::shared_ptr<const NodeAwayWords>& away_words_slot() {
  static NeverDestroyed<std::shared_ptr<const NodeAwayWords>> value;
  return *value;
}
}  // namespace

void set_node_away_words(NodeAwayWords words) {
  auto held = std::make_shared<const NodeAwayWords>(std::move(words));
  std::lock_guard lock(g_away_mu);
  away_words_slot() = std::move(held);
}

std::string node_away_text(std::string_view node_words) {
  std::shared_ptr<const NodeAwayWords> words;
  {
    std::lock_guard lock(g_away_mu);
    words = away_words_slot();
  }
  log_node_words_once("the node could not be asked: " + std::string(node_words));
  if (words && *words) {
    std::string said = (*words)();
    if (!said.empty()) return said;
  }
  return std::string(kNodeAwayText);
}

std::string owner_failure_text(const Error& failure) {
  return failure.kind == ErrorKind::NodeUnreachable ? node_away_text(failure.message) : failure.message;
}

void set_node_call_limits_for_tests(std::chrono::milliseconds read, std::chrono::milliseconds write) {
  g_test_read_ms.store(read.count());
  g_test_write_ms.store(write.count());
}

FairSemaphore& open_request_slots_for_tests() { return open_request_share(); }

FairSemaphore& order_request_slots_for_tests() { return order_request_share(); }

FairSemaphore& node_call_slots() {
  // A turn ends every few tens of microseconds when the node answers
  // quickly, sooner than a sleeping waiter is woken on a busy machine: the
  // next few in line watch for theirs a little first, but only while the
  // recent turns promise a grant within the watch. Against a node that
  // takes a few hundred microseconds a call, every permit busy, a waiter
  // would watch its whole wait: at 8 callers the call path then took about
  // six times the processor of a bare client, and now sleeps instead.
  static NeverDestroyed<FairSemaphore> slots(kNodeCallSlots, std::chrono::microseconds(50), kNodeCallSlots);
  return *slots;
}

}  // namespace qs
