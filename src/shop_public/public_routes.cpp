#include "shop_public/public_routes.h"

#include "shop_public/address_routes.h"
#include "shop_public/ask_route.h"
#include "shop_public/ipfs_pass.h"
#include "shop_public/shop_directory.h"
#include "shop_public/shop_routes.h"
#include "shop_server/routes.h"

namespace qs::shop_public {

void register_public_routes() {
  using shop_server::register_route_handler;
  register_route_handler("GET", "/api/shop", shop_route);
  register_route_handler("GET", "/api/ai-status", ai_status_route);
  register_route_handler("POST", "/api/ask", ask_route);
  register_route_handler("GET", "/api/shops", shops_route);
  register_route_handler("GET", "/api/chain/shops", shops_route);
  register_route_handler("GET", "/api/shop-history", shop_history_route);
  register_route_handler("GET", "/api/check-address", check_address_route);
  register_route_handler("GET", "/api/qr", qr_route);
  register_route_handler("GET", "/ipfs/{*path}", ipfs_pass_route);
}

}  // namespace qs::shop_public
