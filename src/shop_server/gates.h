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

// The shop's path rules, which decide before any route is looked up (a
// route's own gate may only be stricter; `add_route` holds that):
// - open from outside: the public pages, scripts, pictures and the shop's,
//   order and chain interfaces by exact path, every path under "/ipfs/"
//   and the mascot pictures ("/dorod-" ending in ".webp" or ".png");
// - asked for a sealed request: every path under "/api/admin/",
//   "/api/staff/" and "/api/scan/" ("/api/scan/" itself too) but the sealed
//   endpoint itself, and "/api/owner-ask", "/api/keepphoto" and
//   "/api/nostr/publish";
// - the device sync's: "/lan" and every path under it.
// Paths are compared byte for byte as sent (the query is no part of one).
bool public_path(std::string_view path);
bool token_protected_path(std::string_view path);
bool lan_path(std::string_view path);
// The one path where a POST of this computer's own page stands in for a
// sealed request.
inline constexpr std::string_view kOwnPagePath = "/api/nostr/publish";

// True: an outside request to a path that is not open from outside. Inside
// means a private or loopback peer, no forwarding header from a loopback
// peer (the tunnel client connects from 127.0.0.1) and a local Host; the
// device sync's paths also refuse every forwarding header and need the
// strict Host. A path the rules keep inside, or whose route's gate does, is
// open to no one outside unless remote access is on. The request's matched
// route is used when `path` is its path, else the route of that pattern.
bool request_from_outside(const ServerState& state, const ServerRequest& request, std::string_view path);

// A tunnel or proxy here speaks for someone elsewhere, in any of its
// headers (the forwarding ones, "via", any "x-forwarded-"), or the sealed
// outer request did.
bool request_relayed(const ServerRequest& request);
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
