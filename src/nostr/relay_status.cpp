/*
 * Gathers the local relay's state for the owner by asking the post store, the shop server and the
 * tunnel in turn, and lists the record's fields by name.
 */
#include "nostr/relay_status.h"

#include "base/json.h"
#include "nostr/relay_store.h"
#include "shop_server/server_start.h"
#include "shop_server/tunnel_status.h"

namespace qs::nostr {

const RecordForm<RelayStatus>& record_form(Tag<RelayStatus>) {
  using S = RelayStatus;
  // Built once, on the first call; later calls return the same object.
  static const RecordForm<S> form{"RelayStatus",
                                  {{"running", &S::running},
                                   {"events", &S::events},
                                   {"url", &S::url},
                                   {"unreadable", &S::unreadable, omit_absent}}};
  return form;
}

RelayStatus relay_status() {
  RelayStatus out;
  out.events = relay_post_count_for_status();
  if (const std::optional<std::string> unread = relay_store_unread()) out.unreadable = shop_relay_unread_text(*unread);
  out.running = shop_server::server_running();
  if (const std::optional<std::string> url = shop_server::tunnel_state().url) {
    std::string wss = *url;
    for (size_t at = wss.find("https://"); at != std::string::npos; at = wss.find("https://", at + 6))
      wss.replace(at, 8, "wss://");
    out.url = wss + "/api/relay";
  }
  return out;
}

}  // namespace qs::nostr
