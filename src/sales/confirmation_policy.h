#pragma once
// How many confirmations a payment needs before it is delivered without a
// person, by the price in won; above 1,000,000 won a person sends it.
#include <cstdint>
#include <string>

#include "base/record.h"

namespace qs::sales {

inline constexpr std::string_view kAutoConfirmSuffix = "번 확인되면 자동으로 보냅니다";
inline constexpr std::string_view kPersonSendsText = "금액이 커서 자동으로 보내지 않습니다. 사람이 확인하고 보냅니다.";

struct ConfirmationPolicy {
  std::int64_t need = 1;
  bool automatic = true;
  std::string why;
};
const RecordForm<ConfirmationPolicy>& record_form(Tag<ConfirmationPolicy>);

// Each limit is compared as "limit >= krw", so a price that is not a number
// lands in the last tier.
ConfirmationPolicy confirmation_policy(double krw);

// The confirmations an offer's payment needs: the tier's count raised to
// `min_conf` (never lowered); `automatic` false above the last tier.
struct OfferNeed {
  std::int64_t need = 1;
  bool automatic = true;
};
OfferNeed offer_confirmations(double krw, std::uint32_t min_conf);

}  // namespace qs::sales
