#include "shop_public/shop_public_commands.h"

#include "shop_public/ipfs_routes.h"
#include "shop_public/keepphoto_routes.h"
#include "shop_public/public_routes.h"

namespace qs::shop_public {

// The shop server's public JSON routes: the shop, the directory of shops on
// the chain, address checks, QR codes, the IPFS pass-through, photos kept
// from public addresses.
Subsystem shop_public_subsystem() {
  return {.name = "shop_public", .add_routes = [] {
            register_public_routes();
            register_ipfs_routes();
            register_keepphoto_routes();
          }};
}

}  // namespace qs::shop_public
