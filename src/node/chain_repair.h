#pragma once
// A damaged chain state found in the node's log and its repair; a node
// that stops gaining blocks.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::node {

// Whether the newest corruption report of the lines is not followed by a
// sign of progress (oldest line first).
bool chain_broken_in(const std::vector<std::string>& lines);
// {known, broken, why, how}, or {broken: false, known: false}.
Json chain_broken();
// Leaves "chainstate-heal", stops and starts the services again.
Result<Json> chain_heal();
// The stall check at `now_unix` (seconds) given the node's answer.
Json sync_stalled_at(std::int64_t now_unix, const Result<Json>& chain_info);
Json sync_stalled();
// Forgets the remembered count and rate (tests).
void reset_sync_memory();

}  // namespace qs::node
