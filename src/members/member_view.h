#pragma once
// Whether a member may enter on a day, the pass's one-word status, and the
// member view: the stored record with what the screens and the door show.
// Days are YYYYMMDD numbers; stored numbers use the whole-number reading.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qs::members {

inline constexpr std::string_view kWhyFrozen = "정지 중";
inline constexpr std::string_view kWhyUsedUp = "횟수를 다 썼습니다";
inline constexpr std::string_view kWhyExpired = "기한이 지났습니다";

struct Validity {
  bool valid = false;
  std::string_view why;  // "" when valid
};
Validity member_validity(const Json& record, int64_t today);

// "over", "ending" (a period pass with at most 7 days after today) or "active".
std::string_view member_status(const Json& record, int64_t today);

// The record with groups, status, valid, why, left, age (when the birth
// year is usable), visit_count, last_visit, visits_30d and days_left.
Json member_card_json(const Json& record, int64_t today);

}  // namespace qs::members
