#pragma once
// The tunnel client (cloudflared): where it is, whether a tunnel runs and
// its public address. The launcher and the stop of the shop server fill
// and empty the two slots here.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "platform/process.h"

namespace qs::shop_server {

namespace fs = std::filesystem;

inline constexpr std::string_view kTunnelClientPlaces[] = {
    "/opt/homebrew/bin/cloudflared", "/usr/local/bin/cloudflared", "/usr/bin/cloudflared", "/snap/bin/cloudflared",
    "C:\\Program Files (x86)\\cloudflared\\cloudflared.exe"};

std::optional<std::string> find_tunnel_client_in(const std::vector<fs::path>& places);
std::optional<std::string> find_tunnel_client();

// The tunnel process slot, then the public address slot (always in this order).
void set_tunnel_process(std::optional<Child> process);
std::optional<Child> take_tunnel_process();
// Whether the process slot holds a client (alive or not).
bool tunnel_process_held();
void set_tunnel_url(std::optional<std::string> url);
std::optional<std::string> tunnel_url();

struct TunnelStatus {
  bool installed = false;
  bool running = false;
  std::optional<std::string> url;
  std::string how;  // "받기" while no client is found
  std::optional<std::string> path;  // the client's
};
const RecordForm<TunnelStatus>& record_form(Tag<TunnelStatus>);

// The tunnel now, with the client found at `client`; forgets a tunnel that
// has ended.
TunnelStatus tunnel_state_with(const std::optional<std::string>& client);
TunnelStatus tunnel_state();

// The text's ASCII letters, digits and "/?=&-_.~%" (at most 200), or "/"
// when that does not begin with "/".
std::string url_path_or_root(std::string_view text);

}  // namespace qs::shop_server
