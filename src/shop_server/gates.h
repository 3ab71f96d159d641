#pragma once
// Who may reach what on the local shop server. Two layers stand in front of
// every route (404 and 405 answers included): the shop-network gate, then
// the token gate. The checks the owner, staff and scanner handlers repeat
// take the whole request (peer, headers, path) as the gates do.
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "net/router.h"
#include "shop_server/server_state.h"

namespace qs::shop_server {

inline constexpr uint16_t kShopServerPort = 8790;

enum class DenyCode { REMOTE_OFF = 0, BAD_TOKEN = 1, FORBIDDEN_ROLE = 2 };
std::string_view deny_code_name(DenyCode code);
// {"error": "권한 없음", "code": <name>}
Json deny_response(DenyCode code);
// The value as compact JSON, 200, application/json; callers set the status.
ServerResponse json_value_render(const Json& value);

// The eleven forwarding headers, in their order.
inline constexpr std::string_view kForwardingHeaders[] = {
    "cf-connecting-ip", "cf-ray",           "cf-ipcountry",      "cf-visitor",
    "cdn-loop",         "x-forwarded-for",  "x-forwarded-host",  "x-forwarded-proto",
    "x-forwarded-port", "forwarded",        "x-real-ip"};
bool has_forwarding_header(const HttpHeaders& headers);

// A peer on this computer or a private network: 127/8, 10/8, 172.16/12,
// 192.168/16, 169.254/16, ::1, fe80::/10, fc00::/7. An IPv4-mapped IPv6
// address is none of these.
bool peer_inside(const std::optional<PeerAddress>& peer);
bool peer_loopback(const std::optional<PeerAddress>& peer);

// The outside client a request from this computer speaks for: a tunnel or
// proxy here (the tunnel client connects from 127.0.0.1) names it in
// cf-connecting-ip, else as the last address of x-forwarded-for (the one
// the nearest proxy saw). "forwarded" when a forwarding header names no
// usable address; nothing for a request that carries no forwarding header or
// comes from elsewhere (its own address counts then).
std::optional<std::string> forwarded_client_address(const ServerRequest& request);
// What a request's client is counted under: the `client_key` of its
// forwarded client, else of its peer's address; empty with no peer.
std::string request_client_address(const ServerRequest& request);

// The Host does not name this computer or a private-network address (a
// text test on the start of the name).
bool host_not_local(const HttpHeaders& headers);
// The stricter Host test of the device-sync paths: exactly one Host, a
// private dotted quad or one ".local" label, with an optional 1-5 digit port.
bool lan_host_local(const HttpHeaders& headers);

// True: an outside request to a path that is not open from outside. Inside
// means a private or loopback peer, no forwarding header from a loopback
// peer (the tunnel client connects from 127.0.0.1) and a local Host; the
// LAN group's paths also refuse every forwarding header and need the strict
// Host. A path no route holds is open to no one outside.
bool request_from_outside(const ServerState& state, const ServerRequest& request, std::string_view path);

// A page of this server in this computer's own browser.
bool request_same_origin(const ServerRequest& request, bool strict);

// "owner", "staff" or "scanner" for a valid x-quorn-token of an unexpired set.
std::optional<std::string> token_header_valid(const ServerState& state, const HttpHeaders& headers);

// Nothing: allowed; else the refusal code.
std::optional<DenyCode> owner_request_allowed(const ServerState& state, const ServerRequest& request);

// A query parameter named exactly "t", an empty value included.
bool has_token_parameter(std::string_view query);

HttpLayer shop_lan_gate(ServerState state);
HttpLayer token_gate(ServerState state);

}  // namespace qs::shop_server
