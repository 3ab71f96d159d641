#pragma once
// The life of a pairing QR on the desk: a new offer, the owner's approval
// of the phone whose hello it holds, and the sweep that lets old hellos
// and phone requests lapse.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "pairing/desk_state.h"

namespace qs::pairing {

// A QR is offered this long.
inline constexpr int64_t kQrLiveMs = 120'000;
// A held hello can be approved this long after it arrived.
inline constexpr int64_t kHelloDecisionMs = 300'000;

struct OfferShown {
  std::string text;
  int64_t expires_secs = 0;
};

// Replaces any pending offer with a new one (retiring its room) and gives
// its QR text; "qr_invalid" when the name or routes break the offer's rules.
Result<OfferShown> start_pending_pairing(DeskPairingState& state, std::string_view desk_name,
                                         const std::optional<std::string>& lan, const std::vector<std::string>& relays,
                                         int64_t now_ms);

struct Approved {
  ChannelEvent accept;
  std::string sign;
};

// The hello was held past the time to decide on it: a failure of
// approve_pending_pairing carries it as its code.
inline constexpr std::string_view kPendingExpired = "pending_expired";

// Pairs the phone whose hello is held, with `perms`; the sealed accept to
// send. "no_pending", kPendingExpired, "bad_accept" or a sealing code.
// A phone paired again keeps one entry; its old room is retired.
Result<Approved> approve_pending_pairing(DeskPairingState& state, const Json& perms, std::string_view desk_name,
                                         const std::optional<std::string>& lan,
                                         const std::vector<std::string>& relays, int64_t now_ms);

// The sweep: refuses a hello held too long, drops a lapsed offer, expires
// requests past their time (telling their phones), trims the list.
DeskActions expire_stale_phone_requests(DeskPairingState& state, int64_t now_ms);

// After an unlock: each request parked on the locked wallet goes on as an
// automatic send while its phone may still send automatically within its
// day's limit; otherwise it is handed to the owner ("desktop_confirm").
DeskActions recheck_waiting_unlock_requests(DeskPairingState& state, int64_t now_ms);

// {lan (or null), relays}: the routes as the phones are told them.
Json routes_object(const std::optional<std::string>& lan, const std::vector<std::string>& relays);

// When the routes differ from those last told, keeps them and seals a
// "relays" message with them for every paired phone.
DeskActions announce_routes(DeskPairingState& state, const std::optional<std::string>& lan,
                            const std::vector<std::string>& relays, int64_t now_ms);

}  // namespace qs::pairing
