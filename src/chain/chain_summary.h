#pragma once
// How far the local node has come with the chain, asked afresh each time.
#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::chain {

// {peers, blocks, headers, progress, behind, behind_honest, tip_time, synced}:
// the chain reading, the connection count and the best block's time, asked
// at the same time. Fails only when the chain reading fails.
Result<Json> chain_summary();

}  // namespace qs::chain
