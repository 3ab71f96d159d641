#pragma once
// How the shop stands with the outside network: online or not from the
// node's peer count, whether other nodes reach this one, and over which
// kind of network each peer is reached.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::chain {

// "ipv4", "ipv6", "onion", "i2p" or "unknown" for one "getpeerinfo" entry:
// its own `network` when that is one of these, else judged from `addr`.
std::string_view peer_network_kind(const Json& peer);

// Whether other nodes reach this one: "receiving", "not_seen" or "unknown"
// (the counts only when the peer list was read).
struct Reachability {
  std::string state = "unknown";
  std::optional<std::uint64_t> inbound;
  std::optional<std::uint64_t> total;
};
const RecordForm<Reachability>& record_form(Tag<Reachability>);

// Online or offline, with what still works in the shop and what has stopped.
struct NetworkState {
  std::int64_t peers = 0;
  bool online = false;
  bool zero_conf_ok = false;
  std::string headline;
  std::vector<std::string> still_works;
  std::vector<std::string> stopped;
  std::string advice;
  std::int64_t held_hours = 0;
};
const RecordForm<NetworkState>& record_form(Tag<NetworkState>);

// From a "getpeerinfo" result; only the state when it is not an array.
Reachability peer_reachability(const Json& peers);
// A failed node call counts as offline; never fails.
Result<NetworkState> network_state();
// The same for a peer count already read.
NetworkState network_state_for(std::int64_t peers);
// peer_reachability of "getpeerinfo", or the unknown state; never fails.
Result<Reachability> node_reachability();

}  // namespace qs::chain
