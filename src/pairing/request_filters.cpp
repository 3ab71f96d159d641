/*
 * Decides which stored phone requests still weigh on a phone's automatic spending, and keeps the
 * list within its age and size bounds. counts_toward_daily_limit is the shared rule:
 * peer_auto_spent_sats sums what it accepts and trim_phone_requests does not evict it to make
 * room, so a change there alters both. Requests are expected in order of arrival, newest last.
 */
#include "pairing/request_filters.h"

#include <algorithm>
#include <limits>

#include "pairing/relay_address.h"

namespace qs::pairing {

std::vector<std::pair<std::string, std::string>> unlock_waiting_requests(const std::vector<PhoneRequest>& requests) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const PhoneRequest& r : requests)
    if (r.status == "waiting_unlock") out.emplace_back(r.id, r.peer);
  return out;
}

bool counts_toward_daily_limit(const PhoneRequest& r, int64_t now_ms) {
  if (r.mode != "auto") return false;
  if (r.status != "done" && r.status != "sending" && r.status != "unknown" && r.status != "waiting_unlock")
    return false;
  // Widened so that times far apart cannot overflow the difference.
  const __int128 age = static_cast<__int128>(now_ms) - r.received_at;
  // An age of 86,399,999 ms still counts, 86,400,000 does not. A receipt time in the future gives
  // a negative age and counts.
  return age <= kAutoSpendWindowMs;
}

void trim_phone_requests(std::vector<PhoneRequest>& requests, int64_t now_ms) {
  std::erase_if(requests, [&](const PhoneRequest& r) {
    return static_cast<__int128>(now_ms) - r.received_at > kRequestKeptMs;
  });
  while (requests.size() > kMaxPhoneRequests) {
    // The first match is the oldest, because new requests are appended.
    const auto spare = std::find_if(requests.begin(), requests.end(),
                                    [&](const PhoneRequest& r) { return !counts_toward_daily_limit(r, now_ms); });
    // Leaves the list over its limit on purpose; add_phone_request recognises this by the size.
    if (spare == requests.end()) return;
    requests.erase(spare);
  }
}

AddRequest add_phone_request(std::vector<PhoneRequest>& requests, PhoneRequest request, int64_t now_ms) {
  for (const auto& r : requests)
    if (r.id == request.id && r.peer == request.peer) return AddRequest::Repeated;
  const std::string id = request.id;
  const std::string peer = request.peer;
  requests.push_back(std::move(request));
  trim_phone_requests(requests, now_ms);
  if (requests.size() <= kMaxPhoneRequests) {
    // Trimming may have removed the new request itself, being too old or the one entry that does
    // not count, so the last entry is compared with the copied id and peer.
    const bool kept = !requests.empty() && requests.back().id == id && requests.back().peer == peer;
    return kept ? AddRequest::Added : AddRequest::Busy;
  }
  // Every other request counts: the new one gives way.
  requests.pop_back();
  return AddRequest::Busy;
}

Amount peer_auto_spent_sats(const std::vector<PhoneRequest>& requests, std::string_view peer, int64_t now_ms) {
  // The largest value that fits the signed argument; anything above would turn negative in the
  // cast.
  constexpr uint64_t kWidest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  Amount total;
  for (const PhoneRequest& r : requests) {
    if (r.peer != peer || !counts_toward_daily_limit(r, now_ms)) continue;
    // A stored count past any real amount (a damaged file) adds the widest.
    total = total + Amount::from_sats(static_cast<int64_t>(std::min(r.amount_sats.value_or(0), kWidest)));
  }
  return total;
}

}  // namespace qs::pairing
