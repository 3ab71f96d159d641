#pragma once
// The interface commands of the node and IPFS supervision.
namespace qs {
class Registry;
void register_node_service_commands(Registry& r);
}  // namespace qs
