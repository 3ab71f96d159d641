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

namespace qs::phone_api {

inline constexpr std::string_view kNotMainnetText = "Wait for the mainnet node to finish synchronizing, then refresh.";
// The node answers from a tip below its headers (after an unclean stop it
// connects the blocks it already holds only after its RPC opens), or is
// still warming up: what it says of a coin is not yet the chain's.
inline constexpr std::string_view kCatchingUpText =
    "The shop's node is catching up with the chain; wait for it, then refresh.";
// ravend's RPC_IN_WARMUP: "Loading block index..." and the other start-up steps.
inline constexpr int64_t kRpcInWarmup = -28;

using CompanionCall = std::function<Result<Json>(std::string_view method, const Json& params)>;
// The companion's node call: every failure is one English sentence, the
// node's warm-up an Unavailable kCatchingUpText.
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

// The best block hash of a main-network node past its initial download
// whose blocks reach its headers; kCatchingUpText while they do not.
Result<std::string> mainnet_chain_check(const CompanionCall& node);
// Null when the node knows no unspent output there, else the proof.
Result<Json> previous_output_proof(const CompanionCall& node, const std::string& txid, uint32_t vout);

// {"address", "coins"}: the proofs of every unspent output of the address,
// answered only when no block came between the first and last check.
Result<Json> address_coins(const CompanionCall& node, const std::string& address);

// {"name", "units", "amount", "reissuable", "ipfs_hash"}, or null for an
// asset the node does not know.
Result<Json> asset_facts(const CompanionCall& node, const std::string& name);
// {"address", "used", "synced", "incoming"}: whether a block ever used the
// address, not which transactions did, and the satoshis the mempool pays
// it.
Result<Json> address_history(const CompanionCall& node, const std::string& address);

}  // namespace qs::phone_api
