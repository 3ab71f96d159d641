/*
 * Builds the relay address lists from the shop server's port and the public relay setting.
 */
#include "nostr/relay_list.h"

#include "home/public_relays.h"
#include "shop_server/server_start.h"

namespace qs::nostr {

std::string local_relay_url() {
  return "ws://127.0.0.1:" + std::to_string(shop_server::shop_server_port()) + "/api/relay";
}

std::vector<std::string> relay_list() {
  // The shop's own relay has to stay first: publish_event_shop_first takes the front entry as the
  // shop's.
  std::vector<std::string> list{local_relay_url()};
  for (std::string& r : public_relays()) list.push_back(std::move(r));
  return list;
}

std::vector<std::string> relays_of(Reach reach) {
  if (reach == Reach::shop) return {local_relay_url()};
  return relay_list();
}

}  // namespace qs::nostr
