/*
 * Reports the state of a transaction to the phone and broadcasts the ones it signed. The two
 * answer functions at the end check the request before any node call, then hand over to
 * transaction_state or send_phone_transaction and turn the result into JSON. Those two take the
 * node as callables, so the same sending code also serves callers outside the routes. The
 * callables made by companion_rpc and companion_broadcast add a check that the gate has not given
 * up on the request.
 */
#include "phone_api/transaction_routes.h"

#include "base/clock.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "chain/broadcast.h"
#include "chain/tx_walk.h"
#include "node_rpc/chain_state.h"
#include "payout/payout_journal.h"
#include "phone_api/chain_reads.h"
#include "phone_api/gate.h"
#include "phone_api/phone_bodies.h"
#include "shop_server/core_routes.h"
#include "shop_server/json_body.h"

namespace qs::phone_api {

namespace {

// Two digits a byte, so this allows a transaction of 100,000 bytes.
constexpr size_t kMaxSendHex = 200'000;

// Ready, not ready, or catching up. A send needs no peer: the node keeps
// the transaction and relays it once it has one.
Result<bool> send_node_ready(const CompanionRpc& rpc) {
  NodeAnswer a = rpc("getblockchaininfo", Json::array());
  // Warm-up is an error of its own, so the phone hears that the node is catching up; other
  // failures return false, which the sender words as not ready.
  if (!a.ok() && a.code == kRpcInWarmup) return catching_up_error();
  if (!a.ok() || !a.result->is_object()) return false;
  const Json& i = *a.result;
  const Json& chain = member(i, "chain");
  const Json& blocks = member(i, "blocks");
  const Json& hash = member(i, "bestblockhash");
  const auto headers = whole_number(member(i, "headers"));
  // Known headers beyond the stored blocks mean that blocks are still to come: 105 headers with
  // 100 blocks is catching up. If either number is unreadable this test is skipped, and the return
  // below yields false when it is the block count.
  if (chain.is_string() && chain == "main" && whole_number(blocks) && headers && *headers > *whole_number(blocks))
    return catching_up_error();
  return chain.is_string() && chain == "main" && past_initial_download(i) && whole_number(blocks) && hash.is_string() &&
         txid_text_ok(hash.get<std::string>());
}

}  // namespace

namespace {

// No call once the gate gave up on the request, and the answer of one under
// way then dropped.
NodeAnswer unless_given_up(const std::function<NodeAnswer()>& call) {
  NodeAnswer given_up;
  // Only the text is set, no node error code, so this answer is not mistaken for the node saying
  // that it lacks the transaction.
  given_up.error = "The local node took too long; let it finish synchronizing and retry.";
  if (shop_server::companion_given_up()) return given_up;
  NodeAnswer a = call();
  // Asked again because the gate may have given up during the call. For a broadcast, dropping the
  // answer does not undo it: the node may have accepted the transaction.
  return shop_server::companion_given_up() ? given_up : a;
}

}  // namespace

CompanionCall lookup_call(const CompanionRpc& rpc) {
  // Holds its own copy of the callable, so the returned function can outlive the argument.
  return [rpc](std::string_view method, const Json& params) -> Result<Json> {
    NodeAnswer a = rpc(method, params);
    if (!a.ok() && a.code == kRpcInWarmup) return catching_up_error();
    // The node's "no such transaction" (RPC_INVALID_ADDRESS_OR_KEY) kept
    // apart by its kind for the readers that ask whether one is there.
    if (!a.ok() && a.code == kRpcInvalidAddressOrKey)
      return fail(ErrorKind::NotFound,
                  "Start the local node and check its address, asset and transaction indexes, then retry.");
    if (!a.ok()) return fail("Start the local node and check its address, asset and transaction indexes, then retry.");
    return std::move(*a.result);
  };
}

CompanionRpc companion_rpc() {
  return [](std::string_view method, const Json& params) {
    return unless_given_up([&] { return node_rpc_request(method, params); });
  };
}

CompanionBroadcast companion_broadcast() {
  return [](const JournalTicket& ticket, std::string_view hex) {
    return unless_given_up([&] { return node_broadcast_signed(ticket, hex); });
  };
}

const RecordForm<TransactionState>& record_form(Tag<TransactionState>) {
  static const RecordForm<TransactionState> form{"TransactionState",
                                                 {{"txid", &TransactionState::txid},
                                                  {"state", &TransactionState::state},
                                                  {"confirmations", &TransactionState::confirmations},
                                                  {"checkedAt", &TransactionState::checked_at},
                                                  {"source", &TransactionState::source},
                                                  {"blockhash", &TransactionState::blockhash, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(PhoneTxSent, (), (txid))
const RecordForm<PhoneTxSent>& record_form(Tag<PhoneTxSent>) {
  static const RecordForm<PhoneTxSent> form = described_form<PhoneTxSent>("PhoneTxSent");
  return form;
}

// The chain check comes first, so that a node on another chain or behind the phone's seen tip is
// not asked at all. The state is then "unknown", "mempool" or "confirmed", and an answer that
// contradicts itself is an error rather than a state.
Result<TransactionState> transaction_state(const CompanionRpc& rpc, const std::string& txid, uint64_t seen) {
  auto check = mainnet_chain_check(lookup_call(rpc), seen);
  if (!check) return check.error();
  NodeAnswer a = rpc("getrawtransaction", Json::array({txid, true}));
  std::string state = "unknown";
  uint64_t confirmations = 0;
  std::string blockhash;
  // Code -5 and a null result both mean that the node does not have it; any other failure proves
  // nothing and is returned as an error.
  const bool unknown = (!a.ok() && a.code == -5) || (a.ok() && a.result->is_null());
  if (!a.ok() && !unknown) return fail_text("Check the local node and transaction index, then retry.");
  if (!unknown) {
    const Json& r = *a.result;
    const Json& node_txid = member(r, "txid");
    const Json& hex = member(r, "hex");
    if (!node_txid.is_string() || node_txid.get<std::string>() != txid)
      return fail_text("Transaction hash does not match; refresh.");
    // The id is also computed from the returned bytes, so the node's own txid field is not taken
    // at its word.
    auto id = chain::txid_from_hex(hex.is_string() ? hex.get<std::string>() : "");
    if (!id) return id.error();
    if (id.value() != txid) return fail_text("Transaction hash does not match; refresh.");
    const Json& c = member(r, "confirmations");
    // Stays so when the confirmations are absent or 0; from 1 on the state is confirmed. A value
    // that is present but not a whole number is answered as a conflict.
    state = "mempool";
    if (!c.is_null()) {
      auto whole = whole_number(c);
      if (!whole) return fail_text("Transaction conflict; recheck the chain.");
      confirmations = *whole;
      if (confirmations > 0) state = "confirmed";
    }
    if (state == "confirmed") {
      // A confirmed state needs the block it is in, so a missing or malformed hash fails the whole
      // answer.
      const Json& b = member(r, "blockhash");
      if (!b.is_string() || !txid_text_ok(b.get<std::string>())) return fail_text("Block hash is missing; refresh.");
      blockhash = b.get<std::string>();
    }
  }
  // Unknown counts only from a node still at its tip after the answer.
  if (state == "unknown") {
    auto after = mainnet_chain_check(lookup_call(rpc), seen);
    if (!after) return after.error();
  }
  // A clock set before 1970 gives a negative time, which goes out as 0.
  const int64_t now = now_unix_ms();
  TransactionState out{.txid = txid,
                       .state = state,
                       .confirmations = confirmations,
                       .checked_at = now < 0 ? 0 : now,
                       .source = "Quillstone Desktop"};
  // Left absent in the other states, and the record form then omits the field from the JSON.
  if (state == "confirmed") out.blockhash = blockhash;
  return out;
}

Result<PhoneTxSent> send_phone_transaction(const CompanionRpc& rpc, const CompanionBroadcast& broadcast,
                                           const std::string& hex) {
  // Computed before the broadcast, because the node's answer is measured against it afterwards.
  auto id = chain::txid_from_hex(hex);
  if (!id) return id.error();
  auto ready = send_node_ready(rpc);
  if (!ready) return ready.error();
  if (!ready.value()) return fail_text(kSendNodeNotReadyText);
  // The phone's own bytes, kept nowhere: the node's answer is the outcome,
  // a transaction it already has included (the phone checks by the id).
  NodeAnswer sent = payout::broadcast_phone_signed(hex, broadcast);
  if (!sent.ok()) {
    // An error marked as outside the journal keeps its own text and counts as bad input; the rest
    // are worded from the node's code and message.
    if (sent.outside_journal) return fail(ErrorKind::BadInput, std::move(sent.error));
    return fail(chain::known_tx_message(sent.code, sent.error));
  }
  // The node reported success but named no id or a different one, so the outcome is reported as
  // unconfirmed instead of sent.
  if (!sent.result->is_string() || sent.result->get_ref<const std::string&>() != *id)
    return fail_text(chain::kSendUnconfirmedText);
  return PhoneTxSent{std::move(*id)};
}

ServerResponse chain_transaction_answer(const CompanionRpc& rpc, const ServerRequest& request) {
  auto pairs = decode_query(request.query());
  // A query that cannot be decoded has its own answer; a missing or malformed txid or seen tip
  // gets the gate's general one.
  if (!pairs) return bad_request_undecodable();
  auto txid = query_value(*pairs, "txid");
  const auto seen = seen_tip(*pairs);
  if (!txid || !txid_text_ok(*txid) || !seen) return companion_bad_request();
  return chain_error_json(record_result(transaction_state(rpc, *txid, *seen)));
}

ServerResponse chain_send_answer(const CompanionRpc& rpc, const CompanionBroadcast& broadcast, ServerRequest& request) {
  auto body = shop_server::read_json_body<SendBody>(request);
  if (!body.ok()) return std::move(body.refusal);
  const std::string& hex = body.value->hex;
  // The length is tested first, so the parser is never given an oversized body. Hex that does not
  // parse as a transaction is refused without troubling the node.
  if (hex.size() > kMaxSendHex || !chain::parse_transaction_outputs(hex)) return companion_bad_request();
  return chain_error_json(record_result(send_phone_transaction(rpc, broadcast, hex)));
}

}  // namespace qs::phone_api
