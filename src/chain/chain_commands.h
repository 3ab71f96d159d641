#pragma once
// Chain and network facts and address views for the interface:
// network_state, node_reachability, chain_overview, chain_security,
// wallet_send_signed, chain_address, electrum_status, wallet_view,
// address_assets, holds_asset and address_history.
#include "commands/subsystem.h"

namespace qs::chain {

Subsystem chain_subsystem();

}  // namespace qs::chain
