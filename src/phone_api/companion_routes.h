#pragma once
// The phone wallet's routes on the shop server, each behind the gate.
#include "base/json_fwd.h"
#include "net/server_request.h"
#include "phone_api/chain_reads.h"
#include "shop_server/server_state.h"

namespace qs::phone_api {

// The fixed description of what this computer offers a phone wallet.
Json companion_capabilities();
ServerResponse capabilities_route(const shop_server::ServerState& state, ServerRequest& request);

// Each chain read takes "seen", the highest tip the page has seen
// (seen_tip): a node below it is catching up.
// GET /api/chain/coin?txid=&vout=[&spender=1[&since=]][&address=]: the
// proof of one output, or none there (output_read).
ServerResponse chain_coin_answer(const CompanionCall& node, const ServerRequest& request);
// GET /api/chain/coins?address=: every unspent output of the address, RVN
// first, then each asset it holds, each with its proof.
ServerResponse chain_coins_answer(const CompanionCall& node, const ServerRequest& request);
// GET /api/chain/asset?name= and GET /api/chain/history?address=.
ServerResponse chain_asset_answer(const CompanionCall& node, const ServerRequest& request);
ServerResponse chain_history_answer(const CompanionCall& node, const ServerRequest& request);

// Fills the shop server's slots: the gate and the route handlers.
void register_companion_routes();

}  // namespace qs::phone_api
