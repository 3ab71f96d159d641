/*
 * Computes a ticket's state for one moment and adds it to a copy, so the stored ticket does not
 * change. collect_for_order applies the same view to one order's tickets.
 */
#include "members/ticket_views.h"

#include "base/clock.h"
#include "records/json_members.h"
#include "records/pruning.h"

namespace qs::members {

Json ticket_validity(const Json& ticket, int64_t now) {
  if (!ticket.is_object()) return ticket;
  // `from` and `until` are YYYYMMDD day numbers; a missing or malformed one
  // reads as 0, so a ticket without `until` has expired.
  const int64_t from = member_int(ticket, "from");
  const int64_t until = member_int(ticket, "until");
  const int64_t today = utc_yyyymmdd(now);

  const bool voided = json_member(ticket, "voided") != nullptr;
  const bool valid = !voided && from <= today && today <= until;
  std::string_view why;
  // Tested first, so a refunded ticket gives the refund as its reason even when its dates have
  // also passed.
  if (voided)
    why = kTicketVoided;
  else if (today < from)
    why = kTicketNotStarted;
  else if (today > until)
    why = kTicketExpired;
  // Both ends count, and day numbers carry over month ends: from 20250227 until 20250302 is 3 + 1
  // = 4 days, where subtracting the dates would give 75.
  const int64_t left_days = !voided && until >= today ? yyyymmdd_day_number(until) - yyyymmdd_day_number(today) + 1 : 0;

  int64_t used_today = 0;
  if (const Json* visits = json_member(ticket, "visits"); visits && visits->is_array()) {
    const int64_t today_index = day_index(now);
    for (const Json& v : *visits)
      if (auto at = json_i64(&v); at && day_index(*at) == today_index) ++used_today;
  }

  Json view = ticket;
  view["valid"] = valid;
  view["why"] = std::string(why);
  view["left_days"] = left_days;
  view["used_today"] = used_today;
  return view;
}

std::vector<Json> collect_for_order(const std::vector<Json>& tickets, std::string_view order, int64_t now) {
  std::vector<Json> out;
  for (const Json& t : tickets)
    if (member_text_is(t, "order", order)) out.push_back(ticket_validity(t, now));
  return out;
}

}  // namespace qs::members
