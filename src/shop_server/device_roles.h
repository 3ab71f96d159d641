#pragma once
// Which phone may use which staff and door route. The owner's phone may use
// them all; a staff phone and the door scanner tablet the routes whose gate
// names their role (routes.h), by exact path.
#include <optional>
#include <string_view>

#include "net/server_request.h"
#include "shop_server/gates.h"
#include "shop_server/server_state.h"

namespace qs::shop_server {

// "owner": every path. "staff", "scanner": the paths of the routes whose
// gate takes them, byte for byte (no trailing slash, no query, no pattern
// matched). Any other role, other letter case included: none.
bool device_role_allows_path(std::string_view role, std::string_view path);

// The caller check of the listed routes with the route's own path: outside
// request (REMOTE_OFF), then the token (BAD_TOKEN), then the list
// (FORBIDDEN_ROLE). Nothing: the caller may go on.
std::optional<DenyCode> role_request_denied(const ServerState& state, const ServerRequest& request,
                                            std::string_view path);

// 401 with deny_response's body, whatever the code.
ServerResponse deny_reply(DenyCode code);

}  // namespace qs::shop_server
