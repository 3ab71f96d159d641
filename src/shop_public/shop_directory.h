#pragma once
// The directory of shops on the chain for the phones (GET /api/shops and
// /api/chain/shops), one card per shop from its published metadata
// document, the last answer kept for a minute; and one shop's history.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "base/json.h"
#include "net/server_request.h"
#include "shop_server/server_state.h"

namespace qs::shop_public {

inline constexpr int64_t kDirectoryKeepSeconds = 60;
inline constexpr int64_t kDirectoryShopLimit = 200;
inline constexpr size_t kShopDocumentMaxBytes = 262'144;
inline constexpr std::chrono::milliseconds kShopCardTimeLimit{4000};

// The row with its profile members; a shop whose document cannot be had
// (bad CID, gateway down or slow, failure status, body too long, not JSON)
// gets the card of a shop without profile. At most one gateway request.
Json fetch_shop_card(const Json& row, std::chrono::milliseconds limit = kShopCardTimeLimit);

ServerResponse shops_directory(const shop_server::ServerState& state);

ServerResponse shops_route(const shop_server::ServerState& state, ServerRequest& request);
ServerResponse shop_history_route(const shop_server::ServerState& state, ServerRequest& request);

}  // namespace qs::shop_public
