#pragma once
// The shop map's signed Nostr events: the merchant card, the presence note
// and their withdrawal, each signed with the map keys.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"
#include "map/map_listing.h"
#include "map/map_rules.h"

namespace qs::map {

inline constexpr int64_t kMerchantCardKind = 31402;
inline constexpr int64_t kPresenceNoteKind = 31403;
inline constexpr uint32_t kMaxOpenItems = 100000;
inline constexpr std::string_view kOpenItemsText = "열린 상품 수가 올바르지 않아요.";

// The first broken listing rule, or the signed event.
Result<Json> build_merchant_card_event(const MapCard& card, const MapKeys& keys);
Result<Json> build_presence_event(const MapKeys& keys, std::string_view slug, std::string_view area, int64_t at,
                                  std::optional<uint32_t> open_items);
// Names the presence note, and the merchant card with also_card; checks
// none of its inputs.
Result<Json> build_map_withdrawal_event(const MapKeys& keys, std::string_view slug, bool also_card,
                                        int64_t created_at);

}  // namespace qs::map
