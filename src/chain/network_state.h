#pragma once
// How the shop stands with the outside network: online or not from the
// node's peer count, whether other nodes reach this one, and over which
// kind of network each peer is reached.
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::chain {

// "ipv4", "ipv6", "onion", "i2p" or "unknown" for one "getpeerinfo" entry:
// its own `network` when that is one of these, else judged from `addr`.
std::string_view peer_network_kind(const Json& peer);

// {state, inbound, total} from a "getpeerinfo" result; {state: "unknown"}
// when it is not an array.
Json peer_reachability(const Json& peers);

// The online or offline object with what still works in the shop and what
// has stopped. A failed node call counts as offline; never fails.
Result<Json> network_state();
// peer_reachability of "getpeerinfo", or {state: "unknown"}; never fails.
Result<Json> node_reachability();

}  // namespace qs::chain
