#pragma once
// What the journal asks of the node about a payout: whether a failed call
// certainly committed nothing, whether a transaction paid, what the mempool
// holds.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/json.h"
#include "base/result.h"
#include "node_rpc/node_rpc.h"

namespace qs::payout {

// Whether a failed broadcasting call certainly committed nothing: the node
// answered with an error object, or refused the credentials, or the call
// path refused it before it left. Lost answers,
// time-outs and transport failures do not count: the payment may exist.
bool node_refused_outright(const NodeAnswer& failed);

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

// The txids in the node's mempool ("getrawmempool"); a reply that is no list
// gives none.
Result<std::unordered_set<std::string>> node_mempool_txids();

}  // namespace qs::payout
