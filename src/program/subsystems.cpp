#include "program/subsystems.h"

#include "backup/backup_commands.h"
#include "base/log.h"
#include "chain/chain_commands.h"
#include "node/node_commands.h"
#include "program/app_commands.h"
#include "program/startup.h"
#include "recovery/recovery_commands.h"
#include "shop_server/shop_server_commands.h"
#include "wallet/wallet_commands.h"

namespace qs::program {

std::vector<Subsystem> program_subsystems() {
  // One line per subsystem.
  return {
      app_subsystem(),
      node::node_subsystem(),
      wallet::wallet_subsystem(),
      recovery::recovery_subsystem(),
      backup::backup_subsystem(),
      chain::chain_subsystem(),
      shop_server::shop_server_subsystem(),
  };
}

void register_all_commands(Registry& registry) {
  for (const Subsystem& s : program_subsystems())
    if (s.register_commands) s.register_commands(registry);
}

std::shared_ptr<const Registry> build_command_registry() {
  auto registry = std::make_shared<Registry>();
  register_all_commands(*registry);
  for (const auto& p : registry->problems()) log_line("commands", p);
  return registry;
}

void install_subsystems() {
  std::vector<Subsystem> list = program_subsystems();
  for (const Subsystem& s : list)
    if (s.install) s.install();
  set_subsystems(std::move(list), {kExitOrder.begin(), kExitOrder.end()});
}

}  // namespace qs::program
