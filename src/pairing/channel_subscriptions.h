#pragma once
// Which rooms the desk follows on which relays: one room per paired phone
// plus the room of a pairing offer still open, on the extra relays of the
// settings and, with public backup on, the public relays of the setting
// that the Nostr publishing uses too.
#include <string>
#include <string_view>
#include <vector>

#include "pairing/desk_state.h"

namespace qs::pairing {

// Replaces `rooms` with the rooms to follow and appends the relays to
// `relays`. An offer with no hello more than kPendingGraceMs after its QR
// stopped being live is cleared from the state (the only change made).
// Runs under the desk pairing state's lock; takes none itself.
void collect_channel_subscriptions(DeskPairingState& state, std::vector<std::string>& rooms,
                                   std::vector<std::string>& relays);

}  // namespace qs::pairing
