#pragma once
// The shop card: a signed addressable event (kind 30078) announcing the
// shop's chain asset, its public order address and the public part of its
// profile, expiring three hours after it was made.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "nostr/relay_publish.h"

namespace qs::shop_keys {

inline constexpr std::int64_t kShopCardKind = 30078;
inline constexpr std::int64_t kShopCardLifetime = 10800;

// The profile's public members, in card order, from "shop.json".
std::vector<std::pair<std::string, Json>> collect_card_fields();

// The signed card for `asset` and `url` at `at` (no publishing).
Result<Json> build_shop_card(std::string_view asset, std::string_view url, std::int64_t at);

// Builds the card now, signs it with the shop key and publishes it to the
// relays: the publish outcome or the first failure's text.
Result<nostr::PublishOutcome> announce_shop_card(std::string_view asset, std::string_view url);

// The card again for shop.json's "chain_asset" and the tunnel's address.
Result<nostr::PublishOutcome> shop_refresh();

}  // namespace qs::shop_keys
