#include "chain/chain_commands.h"

#include "chain/chain_overview.h"
#include "chain/network_state.h"
#include "commands/registry.h"

namespace qs {

void register_chain_commands(Registry& r) {
  using namespace cmd;
  r.add("network_state", task, [] { return network_state(); });
  r.add("node_reachability", task, [] { return node_reachability(); });
  r.add("chain_overview", task, [] { return chain_overview(); });
}

}  // namespace qs
