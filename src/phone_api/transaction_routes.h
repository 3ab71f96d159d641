#pragma once
// The state of a transaction as the node sees it, and the broadcast of a
// transaction the phone signed itself (payout::broadcast_phone_signed: under
// the ticket made for its txid, written nowhere). Both keep the node's error
// code, so their node calls are injected as the whole answer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "net/server_request.h"
#include "node_rpc/node_rpc.h"
#include "phone_api/chain_reads.h"

namespace qs::phone_api {

using CompanionRpc = std::function<NodeAnswer(std::string_view method, const Json& params)>;
// The broadcast of the phone's signed transaction, under the ticket made
// for its txid.
using CompanionBroadcast = std::function<NodeAnswer(const JournalTicket& ticket, std::string_view hex)>;
// node_rpc_request, making no call once the gate gave up on the request and
// dropping the answer of one under way then; the broadcast the same.
CompanionRpc companion_rpc();
// The lookups' call over `rpc`: any failure is the one node sentence, the
// node's warm-up kCatchingUpText.
CompanionCall lookup_call(const CompanionRpc& rpc);
CompanionBroadcast companion_broadcast();

inline constexpr std::string_view kSendNodeNotReadyText = "메인넷 노드의 연결과 동기화 상태를 확인하세요.";

// What the node knows of a transaction: "unknown", "mempool" or
// "confirmed", the last with its block.
struct TransactionState {
  std::string txid;
  std::string state;
  uint64_t confirmations = 0;
  int64_t checked_at = 0;
  std::string source;
  std::optional<std::string> blockhash;  // confirmed only
};
const RecordForm<TransactionState>& record_form(Tag<TransactionState>);
// "unknown" only from a node that can know the chain (chain_tip with `seen`),
// before the answer and after it.
Result<TransactionState> transaction_state(const CompanionRpc& rpc, const std::string& txid, uint64_t seen = 0);
// A transaction sent: the id the node answered, which is the id of the bytes.
struct PhoneTxSent {
  std::string txid;
};
const RecordForm<PhoneTxSent>& record_form(Tag<PhoneTxSent>);
Result<PhoneTxSent> send_phone_transaction(const CompanionRpc& rpc, const CompanionBroadcast& broadcast,
                                           const std::string& hex);

ServerResponse chain_transaction_answer(const CompanionRpc& rpc, const ServerRequest& request);
ServerResponse chain_send_answer(const CompanionRpc& rpc, const CompanionBroadcast& broadcast, ServerRequest& request);

}  // namespace qs::phone_api
