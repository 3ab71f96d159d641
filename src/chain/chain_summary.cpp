/*
 * Combines the node's chain reading, its connection count and the time of its best block into one
 * status object. The block time needs two calls in a row, so it runs as a task of its own beside
 * the joined pair.
 */
#include "chain/chain_summary.h"

#include <future>
#include <optional>

#include "node_rpc/node_rpc.h"
#include "records/json_members.h"
#include "runtime/spawn_value.h"
#include "wallet/wallet_queries.h"

namespace qs::chain {
namespace {

// The header time of the best block; nothing when any step fails.
std::optional<std::int64_t> best_block_time() {
  auto hash = node_rpc("getbestblockhash", Json::array());
  if (!hash || !hash->is_string()) return std::nullopt;
  auto header = node_rpc("getblockheader", Json::array({*hash}));
  if (!header) return std::nullopt;
  return member_i64(*header, "time");
}

}  // namespace

Result<Json> chain_summary() {
  // Started before the join so that the two overlap; a failure in it merely leaves "tip_time"
  // unset here.
  auto tip = rt_spawn_value(best_block_time);
  auto answers = node_rpc_join({{"getblockchaininfo", Json::array()}, {"getconnectioncount", Json::array()}});
  const std::optional<std::int64_t> best_time = tip.get();
  if (!answers[0].ok()) return std::move(answers[0]).take().take_error();
  auto info = wallet::read_chain_info(*answers[0].result);
  if (!info) return fail("Unexpected chain info: " + info.message());
  // Stays null when the count can't be read, which keeps "unknown" apart from zero peers.
  Json peers = nullptr;
  if (answers[1].ok()) {
    if (auto n = json_i64(&*answers[1].result)) peers = *n;
  }
  Json summary = wallet::node_status_of(*info, peers);
  if (best_time) summary["tip_time"] = *best_time;
  return summary;
}

}  // namespace qs::chain
