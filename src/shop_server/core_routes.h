#pragma once
// The handlers this server brings itself: the phone's network status, the
// address lookup for the phone wallet, the owner's status snapshot and the
// owner's machine start. The rest of the table is filled by its topics.
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "base/json_fwd.h"
#include "base/result.h"
#include "net/server_request.h"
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

// The body of GET /api/network.
Result<Json> network_status_answer();
// The same, asked of the node at most once a second: one round of node
// calls however many requests wait for it.
Result<Json> network_status_recent();
void forget_network_status_for_tests();

// Today's AI uses (customers', owner's); a new UTC day starts both at 0,
// an unusable record reads as used up.
std::pair<uint32_t, uint32_t> ai_usage_counts(const ServerState& state);

// The body of GET /api/admin/status after the owner check.
Json owner_status_answer(const ServerState& state);

ServerResponse network_route(const ServerState& state, ServerRequest& request);
ServerResponse chain_address_route(const ServerState& state, ServerRequest& request);
ServerResponse admin_status_route(const ServerState& state, ServerRequest& request);
ServerResponse machine_start_route(const ServerState& state, ServerRequest& request);

// Registers the four with the route table.
void register_core_route_handlers();

}  // namespace qs::shop_server
