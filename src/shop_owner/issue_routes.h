#pragma once
// POST /api/admin/issue: a client holding the owner token issues a new
// asset through this computer's node wallet, opening the wallet for the
// issue when it is locked and closing it again after.
#include "net/server_request.h"
#include "shop_owner/owner_bodies.h"
#include "shop_server/server_state.h"

namespace qs::shop_owner {

inline constexpr std::string_view kIssueConfirmMismatchText = "확인용 이름이 일치하지 않습니다.";

ServerResponse admin_issue_route(const shop_server::ServerState& state, ServerRequest& request, IssueBody body);

void register_issue_routes();

}  // namespace qs::shop_owner
