#pragma once
// The desk host: every event that reaches a room the desk listens to is
// handled here under the desk state's lock. A hello on the offered QR's
// room is held for the owner; a paired phone's message is checked (key,
// room, clock, replay, sequence, permissions) and answered, stored as a
// request or turned into actions. Nothing here waits: what needs the
// network, the node or the wallet is returned as actions.
#include <cstdint>
#include <string_view>

#include "base/amounts.h"
#include "base/json_fwd.h"
#include "pairing/desk_state.h"

namespace qs::pairing {

DeskActions handle_phone_channel_event(DeskPairingState& state, const Json& event, int64_t now_ms);

// Seals one message to a paired phone as the reply to `reply_to`, keeps it
// to answer a repeat of that message, and appends it as a Send. A phone
// that cannot be sealed for is counted under the code sealing gave.
void send_to_peer(DeskPairingState& state, std::string_view sign, std::string_view reply_to, std::string_view type,
                  Json body, int64_t now_ms, DeskActions& actions);

// Unpairs a phone: its room retired, its channel key wiped, its replies
// forgotten, its waiting requests declined ("unpaired"); saves.
void forget_peer(DeskPairingState& state, std::string_view sign, int64_t now_ms);

// Satoshi the phone sent automatically in the last day.
Amount auto_sent_last_day(const DeskPairingState& state, std::string_view sign, int64_t now_ms);

// What a request keeps of a phone's body: at most 24 members, names cut to
// 40 characters, texts to 500, arrays to their first 60 elements' texts
// cut to 80; null and objects left out.
Json bounded_request_body(const Json& body);

}  // namespace qs::pairing
