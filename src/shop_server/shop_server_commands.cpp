#include "shop_server/shop_server_commands.h"

#include "commands/registry.h"
#include "node/boot.h"
#include "shop_server/server_state.h"
#include "shop_server/tokens.h"
#include "shop_server/tunnel_status.h"

namespace qs::shop_server {

namespace {

void register_shop_server_commands(Registry& r) {
  using namespace cmd;
  r.add("tunnel_status", at_once, [] { return tunnel_status(); });
  r.add("logout_all_phones", at_once, [] { return logout_all_phones(server_state()); });
  r.add("rotate_role_token", at_once, args(text("role")),
        [](std::string role) { return rotate_role_token(server_state(), role); });
  r.add("remote_admin_get", at_once, [] { return remote_admin_get(server_state()); });
  r.add("remote_admin_set", at_once, args(boolean("on")), [](bool on) { return remote_admin_set(server_state(), on); });
}

}  // namespace

Subsystem shop_server_subsystem() {
  return {.name = "shop_server",
          .register_commands = register_shop_server_commands,
          .install = [] { node::set_boot_hooks({.tunnel_status = [] { return tunnel_status(); }}); }};
}

}  // namespace qs::shop_server
