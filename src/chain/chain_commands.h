#pragma once

namespace qs {

class Registry;

// Chain and network facts for the interface: network_state,
// node_reachability, chain_overview.
void register_chain_commands(Registry& registry);

}  // namespace qs
