#include "commands/table/all_commands.h"

#include "app/app_commands.h"
#include "chain/chain_commands.h"
#include "node/node_service_commands.h"
#include "node/node_setup_commands.h"
#include "node/wallet_queries.h"
#include "base/log.h"

namespace qs {

void register_all_commands(Registry& registry) {
  // One line per topic module: register_<topic>_commands(registry);
  register_app_commands(registry);
  register_node_query_commands(registry);
  register_node_setup_commands(registry);
  register_node_service_commands(registry);
  register_chain_commands(registry);
}

std::shared_ptr<const Registry> build_command_registry() {
  auto registry = std::make_shared<Registry>();
  register_all_commands(*registry);
  for (const auto& p : registry->problems()) log_line("commands", p);
  return registry;
}

}  // namespace qs
