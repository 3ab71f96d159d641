#include "payout/payout_node_checks.h"

#include <cstdint>

#include "payout/payout_files.h"

namespace qs::payout {

bool node_refused_outright(const NodeAnswer& failed) {
  // Only the node's own refusal (its error object, or the credentials
  // turned down) proves nothing was paid, every other failure kind may hide
  // a payment; and
  // one refused before it left never reached the node at all.
  return !failed.ok() && (failed.refused || failed.never_left);
}

namespace {

// ravend's codes: -5 for a transaction it does not have ("No such mempool
// or blockchain transaction", "Invalid or non-wallet transaction id",
// "Transaction not in mempool"),
// -32601 for "gettransaction" on a node without a wallet.
constexpr std::int64_t kNodeCodeNoSuchTransaction = -5;
constexpr std::int64_t kNodeCodeNoMethod = -32601;

bool says_not_there(const NodeAnswer& a, bool wallet) {
  return a.refused && a.code && (*a.code == kNodeCodeNoSuchTransaction || (wallet && *a.code == kNodeCodeNoMethod));
}

}  // namespace

Result<bool> node_has_transaction(const std::string& txid, const NodeAsk& ask) {
  const NodeAsk& call = ask ? ask : NodeAsk([](std::string_view m, const Json& p) { return node_rpc_request(m, p); });
  NodeAnswer raw = call("getrawtransaction", Json::array({txid}));
  if (raw.ok()) return true;
  if (!says_not_there(raw, false)) return Error{raw.kind(), std::move(raw.error)};
  // Without the transaction index a confirmed transaction whose outputs are
  // all spent is found only in the wallet. The wallet keeps every
  // transaction it saw, whatever became of it: only a block (confirmations
  // 1 or more) or the mempool is a payment. Below 0 a mined transaction
  // spent its coins; 0 out of the mempool is one abandoned or dropped.
  NodeAnswer wallet = call("gettransaction", Json::array({txid}));
  if (!wallet.ok()) {
    if (!says_not_there(wallet, true)) return Error{wallet.kind(), std::move(wallet.error)};
    return false;
  }
  const std::int64_t confirmations = int_member(*wallet.result, "confirmations", INT64_MIN);
  if (confirmations == INT64_MIN) return unconfirmed();
  if (confirmations != 0) return confirmations > 0;
  NodeAnswer pooled = call("getmempoolentry", Json::array({txid}));
  if (pooled.ok()) return true;
  if (!says_not_there(pooled, false)) return Error{pooled.kind(), std::move(pooled.error)};
  return false;
}

Result<std::unordered_set<std::string>> node_mempool_txids() {
  auto reply = node_rpc("getrawmempool", Json::array());
  if (!reply) return std::move(reply).take_error();
  std::unordered_set<std::string> out;
  if (reply->is_array())
    for (const Json& t : *reply)
      if (t.is_string()) out.insert(t.get<std::string>());
  return out;
}

}  // namespace qs::payout
