#pragma once
// The door's routes: checking and admitting a visitor by ticket or member
// card, registering a ticket holder as a member, and the member look-up,
// memo, group, search and policy routes of the staff phones.
#include <optional>
#include <string>
#include <string_view>

#include "net/server_request.h"
#include "shop_server/server_state.h"

namespace qs::shop_owner {

// {"error": text, "code": code} with the status.
ServerResponse member_error_response(HttpStatus status, std::string_view code, std::string_view text);
// Nothing while the shop keeps member data; else the reply to answer.
std::optional<ServerResponse> load_member_policy();
// Trimmed, upper-cased, 1 to 64 bytes of A-Z 0-9 # - . / _; else nothing.
std::optional<std::string> member_code_normalize(std::string_view code);
// 400 MEMBER_REGISTRATION_FAILED: a registration that cannot be read.
ServerResponse member_registration_refusal();

void register_scan_routes();

}  // namespace qs::shop_owner
