#pragma once
// What the desk reads off its phone requests and the pairing relay lists:
// the requests waiting on the owner, each phone's automatic spending of the
// last day, and which relay addresses the phone channel may use.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/amounts.h"
#include "pairing/pairing_records.h"

namespace qs::pairing {

// (id, peer) of every request held "waiting_unlock".
std::vector<std::pair<std::string, std::string>> unlock_waiting_requests(const std::vector<PhoneRequest>& requests);

// A request counts against its phone's daily limit while it is at most this
// old (just under a day).
inline constexpr int64_t kAutoSpendWindowMs = 86'399'999;

// Whether the request still counts against its phone's daily limit: mode
// "auto", received at most kAutoSpendWindowMs before now, status "done",
// "sending", "unknown" or "waiting_unlock".
bool counts_toward_daily_limit(const PhoneRequest& r, int64_t now_ms);

// Requests leave the list this long after their receipt, whatever their status.
inline constexpr int64_t kRequestKeptMs = 172'799'999;

// Removes the requests received more than kRequestKeptMs before now, then,
// while more than kMaxPhoneRequests remain, the oldest that does not count
// toward a daily limit (so that cheap requests cannot push a phone's
// automatic sends out of its count). Requests that all count stay.
void trim_phone_requests(std::vector<PhoneRequest>& requests, int64_t now_ms);

enum class AddRequest { Added, Repeated, Busy };
// Appends a request unless one with the same id and peer is kept already
// (Repeated), then trims. When only the new request could make room, it is
// not kept (Busy).
AddRequest add_phone_request(std::vector<PhoneRequest>& requests, PhoneRequest request, int64_t now_ms);

// Satoshi that the phone `peer` spent through automatic requests received
// at most kAutoSpendWindowMs before now: mode "auto" and status "done",
// "sending", "unknown" or "waiting_unlock"; a request without an amount
// adds 0. The sum stops at the largest value instead of wrapping.
Amount peer_auto_spent_sats(const std::vector<PhoneRequest>& requests, std::string_view peer, int64_t now_ms);

}  // namespace qs::pairing
