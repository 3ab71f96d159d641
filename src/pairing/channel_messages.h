#pragma once
// The messages inside sealed events: the channel message both sides send,
// the accept and reject that end a pairing attempt, the phone's
// permissions and the desk's decision on each phone message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/amounts.h"
#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::pairing {

enum class MessageDirection { FromPhone, FromDesk, Either };

// Why a message read off the channel is refused, as the refusal sent back
// names it; a failure of parse_channel_message carries it as its code.
inline constexpr std::string_view kBadMessage = "bad_message";
inline constexpr std::string_view kBadVersion = "bad_version";
inline constexpr std::string_view kUnknownType = "unknown_type";
// The failure whose text and code are `code`.
Error channel_refusal(std::string_view code);

// Checks a message read off the channel: kBadMessage, kBadVersion or
// kUnknownType for the first rule it breaks.
Status parse_channel_message(const Json& message, MessageDirection direction);

// Whether the body keeps the rule of its type.
bool check_message_body(std::string_view type, const Json& body);

// {v, t, id, seq, ts, body}, checked as a message of either direction.
Result<Json> build_channel_message(std::string_view type, std::string_view id, int64_t seq, int64_t ts, Json body);

// The desk's accept, or "bad_accept".
Result<Json> build_accept_message(const Json& perms, std::string_view desk_name, const std::optional<std::string>& lan,
                                  const std::vector<std::string>& relays, int64_t ts, int64_t seq);
// The desk's refusal of a hello, or "bad_reject". reason: "code_used",
// "expired" or "denied".
Result<Json> build_reject_message(const std::optional<std::string>& re, const std::optional<std::string>& reason);

// Exactly {view, request, money, daily_limit_rvn} with their rules.
bool perms_valid(const Json& perms);

// Allowed: "process", "desktop_confirm" or "auto". Refused:
// "not_permitted", "bad_request", "over_limit" or "unknown_type".
struct RequestDecision {
  bool allowed = false;
  std::string_view text;
};
// `counted_today` is what the phone's automatic sends already took of its
// daily limit.
RequestDecision decide_phone_request(const Json& perms, std::string_view type, const Json& body, Amount counted_today);

// An RVN amount as read from a phone: written with exactly 8 decimals it
// must read back as the same number, and lie within 0 to 21,000,000,000;
// nothing otherwise.
std::optional<Amount> rvn_amount_units(double rvn);

}  // namespace qs::pairing
