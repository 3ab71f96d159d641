/*
 * Assembles the subsystem records and passes over them for commands, wiring and routes. Two paths
 * leave from the same list function: build_command_registry gathers the commands into one
 * registry, and install_subsystems runs the install hooks, then the route hooks, then hands the
 * records over for the setup step and the exit sequence. Each path builds its own copy of the
 * list, so neither depends on the other having run. A hook that a subsystem leaves unset is
 * skipped.
 */
#include "program/subsystems.h"

#include "ai/ai_commands.h"
#include "asset_rights/asset_rights_commands.h"
#include "assets/assets_commands.h"
#include "assistant/assistant_commands.h"
#include "backup/backup_commands.h"
#include "base/log.h"
#include "booking/booking_commands.h"
#include "chain/chain_commands.h"
#include "classes/classes_commands.h"
#include "companion/companion_commands.h"
#include "creation/creation_commands.h"
#include "devfee/devfee_commands.h"
#include "display/display_commands.h"
#include "groupbuy/groupbuy_commands.h"
#include "ipfs/ipfs_commands.h"
#include "keystore/keystore_commands.h"
#include "lan_sync/lan_sync_commands.h"
#include "ledger/ledger_commands.h"
#include "map/map_commands.h"
#include "market/market_commands.h"
#include "members/members_commands.h"
#include "mining/mining_commands.h"
#include "node/node_commands.h"
#include "nostr/nostr_commands.h"
#include "orders/orders_commands.h"
#include "pairing/pairing_commands.h"
#include "phone_api/phone_api_commands.h"
#include "phone_pages/phone_pages_commands.h"
#include "prices/prices_commands.h"
#include "program/app_commands.h"
#include "program/startup.h"
#include "receiving/receiving_commands.h"
#include "recovery/recovery_commands.h"
#include "refunds/refunds_commands.h"
#include "sales/sales_commands.h"
#include "sending/sending_commands.h"
#include "shop/shop_commands.h"
#include "shop_keys/shop_keys_commands.h"
#include "shop_owner/shop_owner_commands.h"
#include "shop_public/shop_public_commands.h"
#include "shop_server/routes.h"
#include "shop_server/shop_server_commands.h"
#include "sweep/sweep_commands.h"
#include "talk/talk_commands.h"
#include "update/update_commands.h"
#include "update/update_install.h"
#include "voice/voice_commands.h"
#include "wallet/wallet_commands.h"
#include "wallet_link/wallet_link_commands.h"

namespace qs::program {

// The position of an entry has effects: setup work and setup tasks follow it, and so do the exit
// steps of subsystems that kExitOrder does not name. Each call builds a new vector, so a caller
// may change or move its copy freely.
std::vector<Subsystem> program_subsystems() {
  // One line per subsystem.
  return {
      app_subsystem(),
      node::node_subsystem(),
      wallet::wallet_subsystem(),
      keystore::keystore_subsystem(),
      ai::ai_subsystem(),
      recovery::recovery_subsystem(),
      backup::backup_subsystem(),
      chain::chain_subsystem(),
      shop_server::shop_server_subsystem(),
      shop::shop_subsystem(),
      receiving::receiving_subsystem(),
      devfee::devfee_subsystem(),
      sweep::sweep_subsystem(),
      sending::sending_subsystem(),
      ledger::ledger_subsystem(),
      booking::booking_subsystem(),
      classes::classes_subsystem(),
      groupbuy::groupbuy_subsystem(),
      prices::prices_subsystem(),
      orders::orders_subsystem(),
      shop_public::shop_public_subsystem(),
      shop_owner::shop_owner_subsystem(),
      ipfs::ipfs_subsystem(),
      phone_pages::phone_pages_subsystem(),
      assets::assets_subsystem(),
      creation::creation_subsystem(),
      asset_rights::asset_rights_subsystem(),
      market::market_subsystem(),
      refunds::refunds_subsystem(),
      pairing::pairing_subsystem(),
      wallet_link::wallet_link_subsystem(),
      members::members_subsystem(),
      display::display_subsystem(),
      assistant::assistant_subsystem(),
      assistant::companion_subsystem(),
      assistant::voice_subsystem(),
      update::update_subsystem(),
      nostr::nostr_subsystem(),
      sales::sales_subsystem(),
      phone_api::phone_api_subsystem(),
      talk::talk_subsystem(),
      shop_keys::shop_keys_subsystem(),
      lan_sync::lan_sync_subsystem(),
      map::map_subsystem(),
      mining::mining_subsystem(),
  };
}

void register_all_commands(Registry& registry) {
  for (const Subsystem& s : program_subsystems())
    if (s.register_commands) s.register_commands(registry);
}

// A registration problem does not stop the program: it goes to the log and the registry is
// returned all the same. Callers get it as const, so no command can be added through the returned
// pointer.
std::shared_ptr<const Registry> build_command_registry() {
  auto registry = std::make_shared<Registry>();
  register_all_commands(*registry);
  for (const auto& p : registry->problems()) log_line("commands", p);
  return registry;
}

// The table is closed even when no subsystem has a route hook. A second call would therefore run
// its hooks against a closed table.
void add_all_routes(const std::vector<Subsystem>& list) {
  for (const Subsystem& s : list)
    if (s.add_routes) s.add_routes();
  shop_server::close_route_table();
}

void install_subsystems() {
  std::vector<Subsystem> list = program_subsystems();
  // This loop ends before the first route hook runs, so a route hook can rely on the wiring of
  // every subsystem, including those later in the list.
  for (const Subsystem& s : list)
    if (s.install) s.install();
  add_all_routes(list);
  // The list is moved away here, so the loops that read it have to come first. The names in
  // kExitOrder are views of string literals and stay valid for the whole run.
  set_subsystems(std::move(list), {kExitOrder.begin(), kExitOrder.end()});
  // An update installs only after the same clean-up as an exit.
  update::InstallSettings install = update::install_settings();
  // Only this field is changed between fetching the settings and storing them back, so the others
  // keep their values.
  install.cleanup = run_exit_sequence;
  update::set_install_settings(std::move(install));
}

}  // namespace qs::program
