#pragma once
// The handlers this server brings itself: the phone's network status, the
// address lookup for the phone wallet, the owner's status snapshot and the
// owner's machine start. The rest of the table is filled by its topics.
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "net/server_request.h"
#include "node_rpc/node_rpc.h"
#include "shop_server/server_state.h"

namespace qs::shop_server {

// One node call for a companion route: the result, or one fixed English
// text whatever the node said.
Result<Json> companion_node_call(std::string_view method, const Json& params);
// The same call keeping the call path's own failure text.
Result<Json> companion_node_request(std::string_view method, const Json& params);
// Whether this thread's companion handler was given up on by its gate.
bool companion_given_up();
// Set for a companion handler's own thread by its gate: once it says
// false (the gate gave up on the request) the two calls above make no node
// call, and the result of a call under way is dropped.
void set_companion_alive(std::function<bool()> alive);
// 200 with the value, or 503 {"error": text}.
ServerResponse companion_error_json(const Result<Json>& result);

// The peers the node has, by the network they come through.
struct PeerTransport {
  std::string network;
  uint64_t count = 0;
};
const RecordForm<PeerTransport>& record_form(Tag<PeerTransport>);
struct PeerCounts {
  uint64_t total = 0;
  uint64_t inbound = 0;
  uint64_t outbound = 0;
  std::vector<PeerTransport> transports;
};
const RecordForm<PeerCounts>& record_form(Tag<PeerCounts>);

// The body of GET /api/network.
struct NetworkStatus {
  uint32_t version = 1;
  std::string chain;
  uint64_t height = 0;
  uint64_t headers = 0;
  std::string best_block_hash;
  bool syncing = false;
  Json progress;                    // the node's own number, as it wrote it
  std::optional<double> hashrate;   // null: the node did not say
  std::optional<PeerCounts> peers;  // null: its peer list did not read
  int64_t observed_at = 0;
  std::string scope;
};
const RecordForm<NetworkStatus>& record_form(Tag<NetworkStatus>);
Result<NetworkStatus> network_status_answer();
// The same, asked of the node at most once a second: one round of node
// calls however many requests wait for it.
Result<NetworkStatus> network_status_recent();
void forget_network_status_for_tests();

// Today's AI uses (customers', owner's); a new UTC day starts both at 0,
// an unusable record reads as used up.
std::pair<uint32_t, uint32_t> ai_usage_counts(const ServerState& state);

// The body of GET /api/admin/status after the owner check.
struct OwnerBalance {
  // Both, or neither when the node did not give the confirmed balance.
  std::optional<Amount> confirmed;
  std::optional<Amount> unconfirmed;
};
const RecordForm<OwnerBalance>& record_form(Tag<OwnerBalance>);
struct OwnerAiUses {
  uint32_t asked_today = 0;
  uint32_t limit = 0;
  uint32_t owner_attempts_today = 0;
  uint32_t owner_limit = 0;
};
const RecordForm<OwnerAiUses>& record_form(Tag<OwnerAiUses>);
// {} where the node gave no lock reading.
struct NoLockReading {};
const RecordForm<NoLockReading>& record_form(Tag<NoLockReading>);
struct OwnerStatus {
  Json node;  // the chain summary as it stands, {} without one
  OwnerBalance balance;
  std::variant<WalletLockState, NoLockReading> lock;
  OwnerAiUses ai;
};
const RecordForm<OwnerStatus>& record_form(Tag<OwnerStatus>);
OwnerStatus owner_status_answer(const ServerState& state);

ServerResponse network_route(const ServerState& state, ServerRequest& request);
ServerResponse chain_address_route(const ServerState& state, ServerRequest& request);
ServerResponse admin_status_route(const ServerState& state, ServerRequest& request);

// Registers the three with the route table.
void register_core_route_handlers();

}  // namespace qs::shop_server
