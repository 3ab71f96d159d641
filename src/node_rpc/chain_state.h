#pragma once
// Readings of the node's "getblockchaininfo" answer that several callers
// decide on.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json_fwd.h"

namespace qs {

// Whether the node is past its initial block download. The node's own
// `initialblockdownload` member decides when it is a boolean (negated);
// ravend 4.6.1 has no such member, so otherwise: `blocks` > 0, `headers` −
// `blocks` ≤ 1 and `verificationprogress` ≥ 0.9999.
bool past_initial_download(const Json& blockchain_info);

// What the node says is not there (no such coin, no such transaction) is
// the chain's only from a node that can know the chain. After an unclean
// stop ravend answers as soon as its warm-up ends, from the tip it last
// flushed: with no peer yet, its headers no further than that tip, and
// its address index (written with each block, ahead of the coins) still
// listing coins of the later blocks.
inline constexpr std::string_view kNodeCatchingUpText =
    "The shop's node is catching up with the chain; wait for it, then refresh.";

// Whether a node that answered `blockchain_info` and `connection_count`
// (getconnectioncount) is behind: no peer, a header past its blocks, or
// its tip below `seen`, the highest tip its reader has seen before.
bool node_catching_up(const Json& blockchain_info, const Json& connection_count, uint64_t seen);
// A tip height as a page writes it: 1 to 10 decimal digits.
std::optional<uint64_t> tip_height_text(std::string_view text);

}  // namespace qs
