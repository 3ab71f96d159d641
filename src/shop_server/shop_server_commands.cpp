#include "shop_server/shop_server_commands.h"

#include "commands/registry.h"
#include "node/boot.h"
#include "shop_server/tunnel_status.h"

namespace qs::shop_server {

namespace {

void register_shop_server_commands(Registry& r) {
  using namespace cmd;
  r.add("tunnel_status", at_once, [] { return tunnel_status(); });
}

}  // namespace

Subsystem shop_server_subsystem() {
  return {.name = "shop_server",
          .register_commands = register_shop_server_commands,
          .install = [] { node::set_boot_hooks({.tunnel_status = [] { return tunnel_status(); }}); }};
}

}  // namespace qs::shop_server
