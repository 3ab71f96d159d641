#pragma once
// The computer's own IPFS gateway: its base address (a setting beside the
// API root, node::ipfs_api_root(), so tests can point it at a stand-in) and
// the checks an outside content identifier and the path below it pass
// before they go into a gateway or daemon address.
#include <string>
#include <string_view>

#include "net/http_client.h"

namespace qs::ipfs {

inline constexpr std::string_view kDefaultIpfsGatewayBase = "http://127.0.0.1:8080";

// "http://host:port", no trailing "/".
std::string ipfs_gateway_base();
void set_ipfs_gateway_base(std::string base);

// 1 to 80 ASCII letters or digits.
bool ipfs_cid_ok(std::string_view cid);
// "/"-separated segments of [A-Za-z0-9._-], none empty, "." or "..".
bool ipfs_subpath_ok(std::string_view path);

// The gateway address of "/ipfs/" followed by an already checked path.
std::string ipfs_gateway_url(std::string_view checked_path);

// One gateway request whose redirects are followed one at a time, at most
// five, and only within the address's own origin; any other redirect
// comes back as the answer.
HttpResponse gateway_send(HttpRequest request);

}  // namespace qs::ipfs
