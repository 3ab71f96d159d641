#pragma once
// The entries of the node configuration, computer survey and set-up
// commands.

namespace qs {

class Registry;

void register_node_setup_commands(Registry& registry);

}  // namespace qs
