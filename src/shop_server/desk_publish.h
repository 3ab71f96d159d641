#pragma once
// What the desk publishes into the server: the shop profile copy the pages
// serve and the AI provider's name.
#include <string>

#include "base/json_fwd.h"
#include "shop_server/server_state.h"

namespace qs::shop_server {

// Replaces the profile copy, keeping stock counts that orders lowered
// meanwhile unless the desk changed them; the copy's lock is held from
// reading the old menu to the swap, so no order's count is lost between.
void publish_shop(const ServerState& state, Json shop, const std::string& ai_provider);

}  // namespace qs::shop_server
