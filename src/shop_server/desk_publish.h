#pragma once
// What the desk publishes into the server: the shop profile copy the pages
// serve, the AI provider's name, the offers phones may claim, and the
// claims already paid out.
#include <functional>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "shop_server/server_state.h"

namespace qs::shop_server {

// Replaces the profile copy, keeping stock counts that orders lowered
// meanwhile unless the desk changed them; the copy's lock is held from
// reading the old menu to the swap, so no order's count is lost between.
void publish_shop(const ServerState& state, Json shop, const std::string& ai_provider);
void publish_offer(const ServerState& state, const std::string& id, Json offer);
void withdraw_offer(const ServerState& state, const std::string& id);
// Marks claims as paid out; each address also goes to the filled-address
// memory when that slot is filled.
void mark_sent(const ServerState& state, const std::vector<std::string>& addresses);
void set_remember_filled_address(std::function<void(const std::string&)> remember);

}  // namespace qs::shop_server
