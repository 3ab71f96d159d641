#include "lan_sync/lan_sync_commands.h"

#include "lan_sync/lan_load.h"
#include "lan_sync/lan_routes.h"
#include "net/router.h"
#include "shop_server/routes.h"
#include "shop_server/server_start.h"

namespace qs::lan_sync {

Subsystem lan_sync_subsystem() {
  return {.name = "lan_sync", .install = [] {
            shop_server::set_lan_router(lan_routes);
            shop_server::server_start_slots().load_lan_key_state = [](const shop_server::ServerState& state) {
              load_lan_key_state(*lan_handle_of(state), lan_folder());
            };
          }};
}

}  // namespace qs::lan_sync
