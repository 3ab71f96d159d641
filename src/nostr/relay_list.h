#pragma once
// The relays that publishing and reads go to: this computer's own relay on
// the shop server first, then the public relays of the setting.
#include <string>
#include <vector>

namespace qs::nostr {

// "ws://127.0.0.1:<the shop server's port>/api/relay".
std::string local_relay_url();

// Made afresh on every call; callers own their copy.
std::vector<std::string> relay_list();

// Which relays a read asks: the whole list, or the shop's own relay alone,
// which answers at once however the internet stalls.
enum class Reach { every, shop };
std::vector<std::string> relays_of(Reach reach);

}  // namespace qs::nostr
