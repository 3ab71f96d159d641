#pragma once
// The shop as a customer's phone first reads it (GET /api/shop) and whether
// the shop's assistant answers customers (GET /api/ai-status).

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "net/server_request.h"
#include "shop_server/server_state.h"

namespace qs::shop_public {

// The public shop as a phone first reads it.
struct ShopAnswer {
  Json shop;
  bool ai = false;
  Json theme;
  Json left;
  Json open;
  // The currencies the shop cannot price in right now (its orders in them
  // were refused for want of a rate): there only while one is refused.
  std::optional<std::vector<std::string>> no_rate;
};
const RecordForm<ShopAnswer>& record_form(Tag<ShopAnswer>);

// Whether the shop's assistant answers customers.
struct AiStatusAnswer {
  bool awake = false;
};
const RecordForm<AiStatusAnswer>& record_form(Tag<AiStatusAnswer>);

// {shop, ai, theme, left, open, no_rate}, from a kept answer built again
// only when what it is made from changed: the profile, the assistant, the
// readiness, the theme, the group-buy book, the stock holds, the refused
// currencies, or the clock's second.
ServerResponse shop_route(const shop_server::ServerState& state, ServerRequest& request);
ServerResponse ai_status_route(const shop_server::ServerState& state, ServerRequest& request);

}  // namespace qs::shop_public
