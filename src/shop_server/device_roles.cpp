#include "shop_server/device_roles.h"

#include <string>

namespace qs::shop_server {

namespace {

constexpr std::string_view kRolesStaffPaths[] = {
    "/api/admin/orders",       "/api/admin/states",       "/api/admin/state",        "/api/staff/refund",
    "/api/scan/check",         "/api/scan/member",        "/api/scan/member-info",   "/api/scan/member-memo",
    "/api/scan/member-groups", "/api/scan/member-search", "/api/scan/member-policy",
};

constexpr std::string_view kRolesScannerPaths[] = {"/api/scan/check", "/api/scan/member", "/api/scan/member-policy"};

template <size_t N>
bool roles_listed(const std::string_view (&paths)[N], std::string_view path) {
  for (std::string_view p : paths)
    if (p == path) return true;
  return false;
}

}  // namespace

bool device_role_allows_path(std::string_view role, std::string_view path) {
  if (role == "owner") return true;
  if (role == "staff") return roles_listed(kRolesStaffPaths, path);
  if (role == "scanner") return roles_listed(kRolesScannerPaths, path);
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
