#include "backup/backup_archive.h"
#include "base/record_write.h"
#include "home/app_lock.h"
#include "runtime/runtime.h"
#include "shop_owner/owner_routes.h"
#include "shop_server/device_roles.h"
#include "shop_server/gates.h"
#include "shop_server/json_replies.h"

namespace qs::shop_owner {

// The body is never read: the route takes nothing from it.
ServerResponse admin_backup_route(const shop_server::ServerState& state, ServerRequest& request) {
  if (auto deny = shop_server::owner_request_allowed(state, request)) return shop_server::deny_reply(*deny);
  if (app_lock_is_locked()) return shop_server::error_reply(ErrorKind::Locked, kAppLockedText);
  // The same backup as the desktop's command without a folder or label, the
  // wallet included: one backup at a time for the whole program.
  Result<Json> made = rt_run_blocking([] { return record_result(backup::backup_zip("", "", true)); });
  if (!made) return shop_server::error_reply(ErrorKind::BadInput, made.message());
  return shop_server::json_reply(HttpStatus::ok, *made);
}

}  // namespace qs::shop_owner
