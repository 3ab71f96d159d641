#pragma once
// This computer's addresses on the shop network, where phones reach the
// server: the outgoing one (the address the system would send from) and
// the private IPv4 addresses of its interfaces.
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "shop_server/server_state.h"

namespace qs::shop_server {

// The local address of a UDP socket connected towards 8.8.8.8:80 (nothing
// is sent), or nothing on any failure.
std::optional<std::string> local_lan_address();

// True for 192.168.*, 10.* and 172.16.* to 172.31.* texts.
bool shop_network_ipv4(std::string_view address);

// The addresses kept from `candidates` (private, each once, in order), with
// `outgoing` swapped into first place when listed; the outgoing address
// alone when nothing was kept.
std::vector<std::string> order_lan_ips(const std::vector<std::string>& candidates,
                                       const std::optional<std::string>& outgoing);

// The interfaces' IPv4 addresses (getifaddrs), ordered as above.
std::vector<std::string> all_local_ips();

// The first of all_local_ips, else "127.0.0.1".
std::string now_ip();

// Whether the address now differs from the one the server start recorded.
struct AddressCheck {
  std::string now;
  std::string printed;
  bool changed = false;
};
const RecordForm<AddressCheck>& record_form(Tag<AddressCheck>);
AddressCheck address_check(const ServerState& state);
AddressCheck address_check_with(const ServerState& state, const std::optional<std::string>& now);

}  // namespace qs::shop_server
