#pragma once
// The shop server's staff refund routes: POST /api/staff/refund and
// GET /api/staff/refund/limits.
#include <functional>

#include "net/server_request.h"
#include "refunds/refund_bodies.h"
#include "shop_server/server_state.h"

namespace qs::refunds {

inline constexpr std::string_view kStaffRefundPath = "/api/staff/refund";
inline constexpr std::string_view kStaffRefundLimitsPath = "/api/staff/refund/limits";

ServerResponse staff_refund_post(const shop_server::ServerState& state, ServerRequest& request, StaffRefundBody body);
ServerResponse staff_refund_limits_get(const shop_server::ServerState& state, ServerRequest& request);

void register_refund_routes();

}  // namespace qs::refunds
