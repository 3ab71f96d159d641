#pragma once
// One object describing the chain as the local node sees it.
#include <cstdint>
#include <optional>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::chain {

// {blocks, headers, progress, synced, behind_honest, peers, tip_time,
// hashrate_hs, difficulty, mempool_count, mempool_bytes, as_of} from a chain
// summary and the "getnetworkhashps", "getmempoolinfo" and "getdifficulty"
// results (absent when the call failed). Members of the wrong kind become
// null; hash rate and difficulty are shown only while in step.
Json chain_overview_object(const Json& summary, const std::optional<Json>& hashrate, const std::optional<Json>& mempool,
                           const std::optional<Json>& difficulty, std::int64_t now);

// The chain summary and the three calls at once; fails only with the
// summary's text.
Result<Json> chain_overview();

}  // namespace qs::chain
