#pragma once
// Orders refused because no rate could be had: the last refusal of each
// currency, for the owner's screens, until a rate in it is read again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"

namespace qs::shop {

struct RateRefusal {
  std::string currency;  // upper-case, as the order priced it
  int64_t since = 0;     // the first refusal since a rate was last read
  int64_t at = 0;        // the last one
  uint32_t orders = 0;   // refused since `since`
  std::string why;       // the price source's words at `at`
};
const RecordForm<RateRefusal>& record_form(Tag<RateRefusal>);

// An order refused for want of a rate in `currency`.
void note_rate_refusal(std::string_view currency, std::string_view why);
// A price answer in `currency`: a usable rate in it (above 0) ends that
// currency's refusal.
void note_rate_answer(std::string_view currency, const Json& answer);
// The refusals standing, by currency. Reading them asks the price source
// again beside the caller, one ask at a time and the next no sooner than
// kRefusalAskGapSeconds after the last one ended, so a rate that is back
// ends them within seconds without an order having to fail first.
inline constexpr int64_t kRefusalAskGapSeconds = 3;
std::vector<RateRefusal> rate_refusals();
// The currencies refused, as rate_refusals() reads them (asking again the same).
std::vector<std::string> rate_refused_currencies();
// Forgets every refusal: a price source installed afresh has refused nothing.
void clear_rate_refusals();

}  // namespace qs::shop
