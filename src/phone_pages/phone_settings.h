#pragma once
// Settings the server writes into the phone pages it serves, so tests can
// point them at loopback stand-ins.
#include <string>
#include <string_view>
#include <vector>

namespace qs::phone_pages {

// The HTTPS address of the product's web wallet (the maker's origin
// followed by "/wallet" unless set).
std::string web_wallet_url();
void set_web_wallet_url(std::string url);

// The public Nostr relays the shop directory asks for listings: WebSocket
// addresses ("wss://host[:port][/path]", "ws://" for loopback stand-ins).
// Addresses of any other form are dropped; an empty list restores the
// defaults.
std::vector<std::string> nostr_relays();
void set_nostr_relays(std::vector<std::string> relays);
bool relay_address_ok(std::string_view address);

}  // namespace qs::phone_pages
