/*
 * Turns the profile's ticket cap into a usable number, with the second entry point loading the
 * profile anew on each call.
 */
#include "shop/ticket_cap.h"

#include "shop/shop_profile.h"

namespace qs::shop {

uint32_t ticket_cap_of(const Json& profile) {
  if (!profile.is_object()) return kDefaultTicketCap;
  auto it = profile.find("ticket_cap");
  if (it == profile.end() || !it->is_number_unsigned()) return kDefaultTicketCap;
  const uint64_t cap = it->get<uint64_t>();
  // Compared at 64 bits before narrowing, so 4,294,967,396 falls back to the default instead of
  // wrapping to 100.
  return cap >= 100 && cap <= 999'999 ? static_cast<uint32_t>(cap) : kDefaultTicketCap;
}

uint32_t shop_ticket_cap() { return ticket_cap_of(load_shop_json()); }

}  // namespace qs::shop
