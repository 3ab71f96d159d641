#pragma once
// Ending the outside tunnel and telling the shop's listing about it.
#include <functional>
#include <optional>
#include <string>

namespace qs::shop_server {

// Ends the tunnel client (SIGKILL, reaped), forgets the public address and
// announces the shop offline. Stopping when nothing runs still does the
// last two. Never fails.
void stop_tunnel();

// Where the public address (or nothing: offline) is announced; filled by
// the shop listing's announcer.
using TunnelAnnouncer = std::function<void(const std::optional<std::string>& address)>;
void set_tunnel_announcer(TunnelAnnouncer announce);
void announce_tunnel_address(const std::optional<std::string>& address);

}  // namespace qs::shop_server
