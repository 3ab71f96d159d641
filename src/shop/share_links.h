#pragma once
// Where the owner shares the shop page: ready links of the share services,
// the addresses the owner's window may open, and the base address to share.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qs::shop {

// {links: [{id, name, url}] x6, manual: [{name, why}] x3}.
Json share_link_list(std::string_view text, std::string_view address);

// True when `url` begins, byte for byte, with one of the addresses the
// owner's window may open (the share and map pages of the services, the
// local IPFS gateway and the local shop server).
bool share_url_allowed(std::string_view url);

// The outside tunnel's public address while it runs. The shop server fills
// the reader at start-up; without one there is no tunnel.
void set_tunnel_address_reader(std::function<std::optional<std::string>()> reader);
// {base, public} for the tunnel's address, else {base: "http://ip:port",
// public: false, note}.
Json public_base_info(std::string_view local_ip, std::uint16_t port);

}  // namespace qs::shop
