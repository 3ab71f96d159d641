#include "shop_owner/shop_owner_commands.h"

#include "shop_owner/admin_ai_route.h"
#include "shop_owner/issue_routes.h"
#include "shop_owner/owner_routes.h"
#include "shop_owner/scan_routes.h"

namespace qs::shop_owner {

// The owner's and staff phones' routes: the order board, the shop and its
// publishing, the move code, the phone's asset issue, the door's ticket
// and member routes, and the owner's set-up chat.
Subsystem shop_owner_subsystem() {
  return {.name = "shop_owner", .add_routes = [] {
            register_owner_routes();
            register_issue_routes();
            register_scan_routes();
            register_admin_ai_route();
          }};
}

}  // namespace qs::shop_owner
