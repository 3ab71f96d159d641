#pragma once
// What the phone wallet's chain lookups share: the chain check every
// lookup starts with, the proof of one unspent output checked against the
// bytes of the transaction it belongs to, and the query text forms. Every
// node call goes through one injected function, so tests feed canned
// answers.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"
#include "net/server_request.h"
#include "node_rpc/chain_state.h"

namespace qs::phone_api {

inline constexpr std::string_view kNotMainnetText = "Wait for the mainnet node to finish synchronizing, then refresh.";
// The node is still warming up, has no peer, answers from a tip below its
// headers or below one the page saw before (node_catching_up): what it says
// of a coin is not yet the chain's.
inline constexpr std::string_view kCatchingUpText = kNodeCatchingUpText;
// ravend's RPC_IN_WARMUP: "Loading block index..." and the other start-up steps.
inline constexpr int64_t kRpcInWarmup = -28;
// ravend's RPC_INVALID_ADDRESS_OR_KEY: among others, no such transaction.
inline constexpr int64_t kRpcInvalidAddressOrKey = -5;

using CompanionCall = std::function<Result<Json>(std::string_view method, const Json& params)>;
// The companion's node call: every failure is one English sentence, the
// node's warm-up an Unavailable kCatchingUpText, its -5 NotFound.
CompanionCall companion_node();

// A failure that is the node's catching up, and its answer to the page:
// 503 with "catchingUp": true beside the text.
bool is_catching_up(const Error& e);
Error catching_up_error();
ServerResponse chain_error_json(const Result<Json>& result);

// A node answer's member, null when absent or not an object; a JSON
// integer that is not negative.
const Json& member(const Json& obj, const char* key);
std::optional<uint64_t> whole_number(const Json& v);
Error fail_text(std::string_view text);

bool txid_text_ok(std::string_view text);
// A main-network pay-to-public-key-hash address (version 60).
bool address_text_ok(std::string_view text);
std::optional<uint32_t> output_index(std::string_view text);

// The query's "seen": the highest tip the page has seen, 0 when absent,
// nothing when it is not a whole number.
std::optional<uint64_t> seen_tip(const QueryPairs& pairs);

// The tip of a main-network node past its initial download that can know
// the chain; kCatchingUpText while it cannot (node_catching_up with
// `seen`).
struct ChainTip {
  std::string hash;
  uint64_t height = 0;
};
Result<ChainTip> chain_tip(const CompanionCall& node, uint64_t seen = 0);
// chain_tip's block hash.
Result<std::string> mainnet_chain_check(const CompanionCall& node, uint64_t seen = 0);
// Null when the node knows no unspent output there, else the proof.
Result<Json> previous_output_proof(const CompanionCall& node, const std::string& txid, uint32_t vout);
// The proof of one output, or none there (null, or with `spender_since`
// {"spent": true, "spender": the transaction of a block in the address's
// history from that height on (0: all of it) that spends it, {"txid",
// "confirmations"}, or null}). None counts
// only from a node that can know the chain and whose address index does not
// still list the output: after an unclean stop the index is ahead of the
// node's coins. The output's address is the page's `address` when it names
// one (a node without the transaction index cannot read a transaction whose
// outputs are all spent), else read from the transaction.
Result<Json> output_read(const CompanionCall& node, const std::string& txid, uint32_t vout, uint64_t seen,
                         std::optional<uint64_t> spender_since,
                         const std::optional<std::string>& address = std::nullopt);

// {"address", "coins", "height"}: the proofs of every unspent output of the
// address, answered only when no block came between the first and last
// check, and the tip they were read at.
Result<Json> address_coins(const CompanionCall& node, const std::string& address, uint64_t seen = 0);

// {"name", "units", "amount", "reissuable", "ipfs_hash"}, or null for an
// asset the node does not know.
Result<Json> asset_facts(const CompanionCall& node, const std::string& name, uint64_t seen = 0);
// {"address", "used", "synced", "incoming", "spending", "height"}: whether
// a block ever used the address, not which transactions did, the satoshis
// the mempool pays it, its coins the mempool spends ("txid:vout"), and the
// tip it was read at.
Result<Json> address_history(const CompanionCall& node, const std::string& address, uint64_t seen = 0);

}  // namespace qs::phone_api
