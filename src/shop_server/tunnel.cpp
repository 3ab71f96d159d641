#include "shop_server/tunnel.h"

#include <mutex>

#include "shop_server/tunnel_status.h"

namespace qs::shop_server {

namespace {
std::mutex g_announce_mu;
TunnelAnnouncer g_announce;
}  // namespace

void set_tunnel_announcer(TunnelAnnouncer announce) {
  std::lock_guard lock(g_announce_mu);
  g_announce = std::move(announce);
}

void announce_tunnel_address(const std::optional<std::string>& address) {
  TunnelAnnouncer announce;
  {
    std::lock_guard lock(g_announce_mu);
    announce = g_announce;
  }
  if (announce) announce(address);
}

void stop_tunnel() {
  if (std::optional<Child> client = take_tunnel_process()) {
    client->kill();
    (void)client->wait();
  }
  set_tunnel_url(std::nullopt);
  announce_tunnel_address(std::nullopt);
}

}  // namespace qs::shop_server
