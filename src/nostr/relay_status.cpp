#include "nostr/relay_status.h"

#include "base/json.h"
#include "base/record_describe.h"
#include "nostr/relay_store.h"
#include "shop_server/server_start.h"
#include "shop_server/tunnel_status.h"

namespace qs::nostr {

BOOST_DESCRIBE_STRUCT(RelayStatus, (), (running, events, url))
const RecordForm<RelayStatus>& record_form(Tag<RelayStatus>) {
  static const RecordForm<RelayStatus> form = described_form<RelayStatus>("RelayStatus");
  return form;
}

RelayStatus relay_status() {
  RelayStatus out;
  out.events = relay_post_count_for_status();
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
