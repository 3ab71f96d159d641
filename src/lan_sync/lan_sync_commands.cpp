#include "lan_sync/lan_sync_commands.h"

#include "lan_sync/lan_routes.h"
#include "net/router.h"
#include "shop_server/routes.h"

namespace qs::lan_sync {

Subsystem lan_sync_subsystem() {
  return {.name = "lan_sync", .install = [] { shop_server::set_lan_router(lan_routes); }};
}

}  // namespace qs::lan_sync
