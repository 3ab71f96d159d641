#pragma once
// Registers the owner's and staff routes into the shop server's route table.
#include "net/server_request.h"
#include "shop_server/server_state.h"

namespace qs::shop_owner {

// GET /move/{code}: moving a shop by a number typed on the same Wi-Fi is
// gone; the route says how to move safely instead.
ServerResponse move_code_route(const shop_server::ServerState& state, ServerRequest& request);

// POST /api/admin/backup: the owner's backup of this computer from the
// phone, refused while the application is locked or another backup runs.
ServerResponse admin_backup_route(const shop_server::ServerState& state, ServerRequest& request);
// GET /api/admin/machine: the daemons, the network, the disk, the computer's
// node name and the backups, for an owner's phone.
ServerResponse admin_machine_route(const shop_server::ServerState& state, ServerRequest& request);
// POST /api/admin/machine/start: the owner's phone opens the shop (the
// node and its daemons started).
ServerResponse machine_start_route(const shop_server::ServerState& state, ServerRequest& request);

// The board (orders, states, state), the shop (shop, publish, assets,
// backup) and /move/{code}.
void register_owner_routes();

}  // namespace qs::shop_owner
