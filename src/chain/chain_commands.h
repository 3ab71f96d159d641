#pragma once

namespace qs {

class Registry;

// Chain and network facts and address views for the interface:
// network_state, node_reachability, chain_overview, chain_security,
// wallet_send_signed, chain_address, electrum_status, wallet_view,
// address_assets, holds_asset, address_history, check_address; and the
// wallet's transaction and message commands: tx_detail, verify_message,
// sign_message.
void register_chain_commands(Registry& registry);

}  // namespace qs
