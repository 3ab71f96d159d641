/*
 * Binds the chain functions to command names, each with its answer type, its run flags and its
 * named text arguments. The handlers only pass their arguments on, so checks and failures come
 * from the functions themselves. network_state and electrum_status are the two that also carry
 * while_locked.
 */
#include "chain/chain_commands.h"

#include "chain/address_lookup.h"
#include "chain/address_views.h"
#include "chain/broadcast.h"
#include "chain/chain_overview.h"
#include "chain/chain_security.h"
#include "chain/network_state.h"
#include "commands/registry.h"
#include "commands/subsystem.h"
#include "wallet/address_checks.h"
#include "chain/electrum_client.h"

namespace qs::chain {

namespace {

void register_chain_commands(Registry& r) {
  using namespace cmd;
  r.add<NetworkState>("network_state", task | while_locked, [] { return network_state(); });
  r.add<Reachability>("node_reachability", task, [] { return node_reachability(); });
  r.add<ChainOverview>("chain_overview", task, [] { return chain_overview(); });
  r.add<SecuritySummary>("chain_security", task, [] { return security_summary(); });
  r.add<Broadcast>("wallet_send_signed", task, args(text("hex")), [](std::string hex) { return wallet_send_signed(hex); });
  // The answer type is a variant, so the members a caller receives depend on which source spoke.
  r.add<AddressLookup>("chain_address", task, args(text("address")), [](std::string address) { return chain_address(address); });
  r.add<ElectrumStatus>("electrum_status", at_once | while_locked, [] { return electrum_status(); });
  r.add<WalletView>("wallet_view", at_once, args(text("address")), [](std::string address) { return wallet_view(address); });
  r.add<AddressAssets>("address_assets", at_once, args(text("address")),
        [](std::string address) { return address_assets(address); });
  // Both arguments are strings, so a swapped order here or in the handler would still compile;
  // keep address first in both.
  r.add<AssetHolding>("holds_asset", at_once, args(text("address"), text("asset")),
        [](std::string address, std::string asset) { return holds_asset(address, asset); });
  r.add<wallet::SendHistory>("address_history", task, args(text("address")),
        [](std::string address) { return wallet::address_send_history(address); });
}

}  // namespace

// Hands over the function itself: no command exists until it is called with a registry.
Subsystem chain_subsystem() { return {.name = "chain", .register_commands = register_chain_commands}; }

}  // namespace qs::chain
