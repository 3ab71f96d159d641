#pragma once
// The fan club's input checks and fixed texts, and the count of addresses
// that hold one of the shop's assets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/result.h"

namespace qs::members {

// What an asset-gated fan room does and does not do.
struct FanRoomLimits {
  std::string no_expiry, read_is_open, other_apps, room_claim;
};
const RecordForm<FanRoomLimits>& record_form(Tag<FanRoomLimits>);
FanRoomLimits fan_room_limits();

// Trimmed, fully upper-cased, 1 to 80 characters of A-Z 0-9 . _ ! / # ~ ^.
Result<std::string> normalize_asset_name(std::string_view name);
// Trimmed; empty for none; at most 500 characters, no white space or
// control character inside, beginning http:// or https:// in any case.
Result<std::string> normalize_fan_link(std::string_view link);
// The trimmed text, then a line feed and the link when there is one.
std::string compose_fan_announcement(std::string_view text, std::string_view link);

// The counted form (no `counted`, `holders` a number) or the uncounted one
// (`holders` null, `counted` false, `why` and `ok_without`).
struct FanHolders {
  std::string asset;
  std::optional<int64_t> holders;
  std::optional<bool> counted;
  std::string say;
  std::optional<std::string> caveat, privacy, why, ok_without;
  FanRoomLimits limits;
};
const RecordForm<FanHolders>& record_form(Tag<FanHolders>);

Result<FanHolders> fan_holders(std::string_view asset);
FanHolders fan_holders_uncounted(const std::string& name, std::string_view reason);

}  // namespace qs::members
