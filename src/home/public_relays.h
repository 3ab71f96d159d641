#pragma once
// The public Nostr relays: one setting for every part of the program that
// talks to relays outside this computer (the publishing and reads, the desk's
// phone channel backup, the shop directory page).
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

// The built-in three, in their fixed order.
inline constexpr std::array<std::string_view, 3> kDefaultPublicRelays = {
    "wss://relay.damus.io",
    "wss://nos.lol",
    "wss://relay.primal.net",
};

// WebSocket addresses ("wss://host[:port][/path]", "ws://" for loopback
// stand-ins), at most 200 bytes.
bool relay_address_ok(std::string_view address);

std::vector<std::string> public_relays();
// Addresses of any other form are dropped; an empty list restores the
// defaults (tests point the list at loopback doubles).
void set_public_relays(std::vector<std::string> relays);

}  // namespace qs
