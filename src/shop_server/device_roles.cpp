#include "shop_server/device_roles.h"

#include <string>

#include "shop_server/routes.h"

namespace qs::shop_server {

bool device_role_allows_path(std::string_view role, std::string_view path) {
  if (role == "owner") return true;
  const std::optional<RouteGate> gate = route_gate_of(path);
  if (!gate) return false;
  if (role == "staff") return gate->takes(DeviceRole::staff);
  if (role == "scanner") return gate->takes(DeviceRole::scanner);
  return false;
}

std::optional<DenyCode> role_request_denied(const ServerState& state, const ServerRequest& request,
                                            std::string_view path) {
  if (request_from_outside(state, request, path)) return DenyCode::REMOTE_OFF;
  const std::optional<std::string> role = token_header_valid(state, request.headers);
  if (!role) return DenyCode::BAD_TOKEN;
  if (!device_role_allows_path(*role, path)) return DenyCode::FORBIDDEN_ROLE;
  return std::nullopt;
}

ServerResponse deny_reply(DenyCode code) {
  ServerResponse r = json_value_render(deny_response(code));
  r.status = HttpStatus::unauthorized;
  return r;
}

}  // namespace qs::shop_server
