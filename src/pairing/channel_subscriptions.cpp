/*
 * Gathers the rooms and relays the desk should listen on from its pairing state, dropping a lapsed
 * offer on the way.
 */
#include "pairing/channel_subscriptions.h"

#include <algorithm>

#include "home/public_relays.h"
#include "pairing/pairing_time.h"
#include "pairing/relay_address.h"

namespace qs::pairing {

void collect_channel_subscriptions(DeskPairingState& state, std::vector<std::string>& rooms,
                                   std::vector<std::string>& relays) {
  // A clock before the epoch counts as the epoch: no offer lapses then.
  const int64_t now = pairing_now_ms();

  std::vector<std::string> fresh;
  fresh.reserve(state.peers.size() + 1);
  for (const auto& peer : state.peers) fresh.push_back(peer.ch_room);
  if (state.pending) {
    // The offer is tested before its room is read, so a lapsed one adds no room.
    if (offer_lapsed(*state.pending, now))
      state.pending.reset();
    else
      fresh.push_back(state.pending->room);
  }
  rooms = std::move(fresh);

  // Relays are only appended, without removing duplicates; addresses from the settings are checked
  // first.
  for (const auto& relay : state.settings.extra_relays)
    if (is_valid_relay_address(relay)) relays.push_back(relay);
  if (state.settings.public_backup)
    for (std::string& relay : public_relays()) relays.push_back(std::move(relay));
}

}  // namespace qs::pairing
