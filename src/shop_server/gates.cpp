#include "shop_server/gates.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>

#include "base/clock.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "crypto/secure.h"
#include "shop_server/routes.h"
#include "shop_server/tokens.h"

namespace qs::shop_server {

namespace {

constexpr std::string_view kInsideOnlyText = "이 주소는 가게 안에서만 열립니다.";
constexpr std::string_view kSealRequiredText =
    "암호화된 연결이 필요합니다. Quillstone 폰 앱에서 이 컴퓨터의 새 연결 QR을 찍어 주세요. 브라우저에서는 HTTPS "
    "또는 이 컴퓨터의 127.0.0.1 주소를 사용하세요.";

// clang-format off
constexpr std::string_view kPublicPaths[] = {
    "/", "/buy", "/shops", "/wallet", "/legacy-wallet",
    "/i18n.js", "/tavik.js", "/help.js", "/tabs.js", "/report.js", "/wallet-boot.js", "/wallet.bundle.js",
    "/shops.bundle.js", "/shop-seal.bundle.js", "/wallet-integrity.js", "/wallet-integrity.json", "/manifest.json",
    // The customer's and the buy page's own scripts, which those pages load.
    "/customer.bundle.js", "/buy.bundle.js",
    "/icon.svg", "/favicon-32.png", "/rvn-icon-192.png",
    "/ipfs/",
    "/api/qr", "/api/ask", "/api/shop", "/api/shops", "/api/shop-profile", "/api/shop-history", "/api/pins",
    "/api/wait", "/api/wait/cancel", "/api/ship", "/api/paid", "/api/order", "/api/order-state", "/api/slots",
    "/api/relay", "/api/offer", "/api/claim", "/api/notices", "/api/ipfs-kind", "/api/ai-status", "/api/directions",
    "/api/check-address", "/api/bug-reports", "/api/nostr/query", "/api/nostr/publish",
    "/api/network", "/api/capabilities", "/api/chain/send", "/api/chain/coin", "/api/chain/coins",
    "/api/chain/shops", "/api/chain/asset", "/api/chain/address", "/api/chain/history", "/api/chain/transaction",
};
// clang-format on

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// A decimal 0..255 with an optional leading '+'.
std::optional<int> small_decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > 255) return std::nullopt;
  }
  return v;
}

// Four decimal parts 0..255, no sign and no leading zero.
std::optional<std::array<int, 4>> dotted_quad(std::string_view s) {
  std::array<int, 4> out{};
  for (int i = 0; i < 4; ++i) {
    size_t dot = s.find('.');
    std::string_view part = i < 3 ? s.substr(0, dot) : s;
    if (i < 3 && dot == std::string_view::npos) return std::nullopt;
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return std::nullopt;
    int v = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    if (v > 255) return std::nullopt;
    out[static_cast<size_t>(i)] = v;
    if (i < 3) s.remove_prefix(dot + 1);
  }
  return out;
}

bool local_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  for (char c : label)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

struct PeerBytes {
  bool v6 = false;
  std::array<uint8_t, 16> b{};
};

std::optional<PeerBytes> peer_bytes(const std::optional<PeerAddress>& peer) {
  if (!peer) return std::nullopt;
  PeerBytes out;
  in_addr v4{};
  in6_addr v6{};
  if (::inet_pton(AF_INET, peer->ip.c_str(), &v4) == 1) {
    std::memcpy(out.b.data(), &v4, 4);
    return out;
  }
  if (::inet_pton(AF_INET6, peer->ip.c_str(), &v6) == 1) {
    out.v6 = true;
    std::memcpy(out.b.data(), &v6, 16);
    return out;
  }
  return std::nullopt;
}

bool v6_loopback(const PeerBytes& p) {
  for (size_t i = 0; i < 15; ++i)
    if (p.b[i] != 0) return false;
  return p.b[15] == 1;
}

ServerResponse deny_render(HttpStatus status, DenyCode code) {
  ServerResponse r = json_value_render(deny_response(code));
  r.status = status;
  return r;
}

ServerResponse seal_refusal(HttpStatus status, std::string_view code) {
  Json body = Json::object();
  body["error"] = kSealRequiredText;
  body["code"] = code;
  ServerResponse r = json_value_render(body);
  r.status = status;
  return r;
}

}  // namespace

std::string_view deny_code_name(DenyCode code) {
  switch (code) {
    case DenyCode::REMOTE_OFF:
      return "REMOTE_OFF";
    case DenyCode::BAD_TOKEN:
      return "BAD_TOKEN";
    case DenyCode::FORBIDDEN_ROLE:
      return "FORBIDDEN_ROLE";
  }
  return "BAD_TOKEN";
}

Json deny_response(DenyCode code) {
  Json out = Json::object();
  out["error"] = "권한 없음";
  out["code"] = deny_code_name(code);
  return out;
}

ServerResponse json_value_render(const Json& value) {
  try {
    return ServerResponse::json_text(HttpStatus::ok, json_write(value));
  } catch (const std::exception& e) {
    return ServerResponse::text(HttpStatus::internal_error, e.what());
  }
}

bool has_forwarding_header(const HttpHeaders& headers) {
  for (std::string_view name : kForwardingHeaders)
    if (headers.has(name)) return true;
  return false;
}

bool peer_loopback(const std::optional<PeerAddress>& peer) {
  auto p = peer_bytes(peer);
  if (!p) return false;
  return p->v6 ? v6_loopback(*p) : p->b[0] == 127;
}

std::optional<std::string> forwarded_client_address(const ServerRequest& request) {
  if (!peer_loopback(request.peer) || !has_forwarding_header(request.headers)) return std::nullopt;
  auto address = [](std::string_view text) -> std::optional<std::string> {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (!peer_bytes(PeerAddress{std::string(text), 0})) return std::nullopt;
    return std::string(text);
  };
  if (auto cf = request.headers.first("cf-connecting-ip"))
    if (auto a = address(*cf)) return a;
  if (auto xff = request.headers.all("x-forwarded-for"); !xff.empty()) {
    const std::string_view last = xff.back();
    const size_t comma = last.rfind(',');
    if (auto a = address(comma == std::string_view::npos ? last : last.substr(comma + 1))) return a;
  }
  return std::string("forwarded");
}

std::string request_client_address(const ServerRequest& request) {
  if (auto forwarded = forwarded_client_address(request)) return client_key(*forwarded);
  return request.peer ? client_key(request.peer->ip) : std::string();
}

bool peer_inside(const std::optional<PeerAddress>& peer) {
  auto p = peer_bytes(peer);
  if (!p) return false;
  const auto& b = p->b;
  if (!p->v6) {
    return b[0] == 127 || b[0] == 10 || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168) ||
           (b[0] == 169 && b[1] == 254);
  }
  return v6_loopback(*p) || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) || (b[0] & 0xFE) == 0xFC;
}

bool host_not_local(const HttpHeaders& headers) {
  std::string_view raw;
  if (auto h = headers.first("host"); h && header_visible_text(*h)) raw = *h;
  std::string host = to_lower_ascii(raw.substr(0, raw.find(':')));
  if (host == "localhost" || host == "127.0.0.1" || ends_with(host, ".local") || starts_with(host, "192.168.") ||
      starts_with(host, "10.") || starts_with(host, "169.254."))
    return false;
  if (starts_with(host, "172.")) {
    std::string_view rest = std::string_view(host).substr(4);
    auto second = small_decimal(rest.substr(0, rest.find('.')));
    if (second && *second >= 16 && *second <= 31) return false;
  }
  return true;
}

bool lan_host_local(const HttpHeaders& headers) {
  auto hosts = headers.all("host");
  if (hosts.size() != 1 || !header_visible_text(hosts[0])) return false;
  std::string value = to_lower_ascii(hosts[0]);
  std::string_view host = value;
  if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
      if (c < '0' || c > '9') return false;
    host = host.substr(0, colon);
  }
  bool local;
  if (auto quad = dotted_quad(host)) {
    const auto& q = *quad;
    local = q[0] == 10 || (q[0] == 172 && q[1] >= 16 && q[1] <= 31) || (q[0] == 192 && q[1] == 168) ||
            (q[0] == 169 && q[1] == 254);
  } else {
    local = ends_with(host, ".local") && local_label(host.substr(0, host.size() - 6));
  }
  return local && !host_not_local(headers);
}

bool public_path(std::string_view path) {
  if (path.empty()) path = "/";
  for (std::string_view p : kPublicPaths)
    if (p == path) return true;
  if (starts_with(path, "/ipfs/")) return true;
  return starts_with(path, "/dorod-") && (ends_with(path, ".webp") || ends_with(path, ".png"));
}

bool token_protected_path(std::string_view path) {
  if (starts_with(path, "/api/admin/") || starts_with(path, "/api/staff/")) return true;
  if (starts_with(path, "/api/scan/")) return path != "/api/scan/sealed";
  return path == "/api/owner-ask" || path == "/api/keepphoto" || path == kOwnPagePath;
}

bool lan_path(std::string_view path) { return path == "/lan" || starts_with(path, "/lan/"); }

namespace {

// The gate of the route that serves `path`: the request's own match for its
// own path, else the route of that pattern (a handler asks with its own).
std::optional<GateAt> gate_for(const ServerRequest& request, std::string_view path) {
  if (request.route && request.path() == path) return matched_route_gate(request);
  if (std::optional<RouteGate> gate = route_gate_of(path)) return GateAt{*gate, lan_path(path)};
  return std::nullopt;
}

bool outside_refused(const ServerState& state, const ServerRequest& request, std::string_view path,
                     const std::optional<GateAt>& route) {
  if (path.empty()) path = "/";
  const HttpHeaders& headers = request.headers;
  const bool forwarded = has_forwarding_header(headers) || request.marks.outer_forwarded;
  if (lan_path(path)) {
    // Device sync: never through the tunnel, never opened by remote access.
    return forwarded || !peer_inside(request.peer) || !lan_host_local(headers);
  }
  const bool inside =
      peer_inside(request.peer) && !(peer_loopback(request.peer) && forwarded) && !host_not_local(headers);
  if (inside) return false;
  // The rules open it, and the route (if any) does not keep it inside.
  if (public_path(path) && (!route || route->gate.outside)) return false;
  return !state.remote_admin->get();
}

}  // namespace

bool request_from_outside(const ServerState& state, const ServerRequest& request, std::string_view path) {
  // Only where the rules open a path can its route's gate change the answer.
  return outside_refused(state, request, path, public_path(path) ? gate_for(request, path) : std::nullopt);
}

bool request_relayed(const ServerRequest& request) {
  if (request.marks.outer_forwarded || has_forwarding_header(request.headers)) return true;
  for (const auto& [name, value] : request.headers.entries())
    if (name == "forwarded" || name == "via" || name == "x-real-ip" || starts_with(name, "x-forwarded-")) return true;
  return false;
}

bool request_same_origin(const ServerRequest& request, bool strict) {
  if (request.target.empty() || request.target.front() != '/') return false;
  auto p = peer_bytes(request.peer);
  if (!p || !(p->v6 ? v6_loopback(*p) : p->b[0] == 127)) return false;
  if (request_relayed(request)) return false;
  auto hosts = request.headers.all("host");
  if (hosts.size() != 1 || !header_visible_text(hosts[0])) return false;
  const std::string port = std::to_string(kShopServerPort);
  if (hosts[0] != "localhost:" + port && hosts[0] != "127.0.0.1:" + port && hosts[0] != "[::1]:" + port)
    return false;
  if (!strict) return true;
  auto origins = request.headers.all("origin");
  if (origins.size() != 1 || !header_visible_text(origins[0]) || origins[0] != "http://" + std::string(hosts[0]))
    return false;
  if (auto site = request.headers.first("sec-fetch-site"); site && *site != "same-origin") return false;
  return true;
}

std::optional<std::string> token_header_valid(const ServerState& state, const HttpHeaders& headers) {
  if (!tokens_unexpired(state)) return std::nullopt;
  auto given = headers.first("x-quorn-token");
  if (!given || given->empty() || !header_visible_text(*given)) return std::nullopt;
  auto bytes = [](std::string_view s) { return bytes_of(s); };
  const std::string owner = state.owner_token->get();
  if (!owner.empty() && const_time_equal(bytes(owner), bytes(*given))) return "owner";
  return state.role_tokens->with([&](const std::map<std::string, std::string>& roles) -> std::optional<std::string> {
    for (const auto& [role, token] : roles)
      if (token.size() == given->size() && const_time_equal(bytes(token), bytes(*given))) return role;
    return std::nullopt;
  });
}

std::optional<DenyCode> owner_request_allowed(const ServerState& state, const ServerRequest& request) {
  if (!tokens_unexpired(state)) return DenyCode::BAD_TOKEN;
  if (request_from_outside(state, request, "/admin")) return DenyCode::REMOTE_OFF;
  std::string_view given;
  if (auto h = request.headers.first("x-quorn-token"); h && header_visible_text(*h)) given = *h;
  const std::string owner = state.owner_token->get();
  if (!owner.empty() && owner.size() == given.size() &&
      const_time_equal(bytes_of(owner), bytes_of(given)))
    return std::nullopt;
  return token_header_valid(state, request.headers) ? DenyCode::FORBIDDEN_ROLE : DenyCode::BAD_TOKEN;
}

bool has_token_parameter(std::string_view query) {
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view piece = query.substr(start, amp - start);
    std::string_view name = piece.substr(0, piece.find('='));
    if (name == "t") return true;
    // A name that decodes to "t" carries a token in the address just the same.
    if (name.size() > 1 && name.find_first_of("%+") != std::string_view::npos) {
      auto decoded = percent_decode(name);
      if (decoded && *decoded == "t") return true;
    }
    start = amp + 1;
  }
  return false;
}

HttpLayer shop_lan_gate(ServerState state) {
  return [state = std::move(state)](ServerRequest& req, const HttpNext& next) {
    std::string_view path = req.path();
    if (!outside_refused(state, req, path, matched_route_gate(req))) return next(req);
    if (path.size() >= 5 && starts_with(path, "/api/"))
      return deny_render(HttpStatus::unauthorized, DenyCode::REMOTE_OFF);
    return ServerResponse::text(HttpStatus::forbidden, std::string(kInsideOnlyText));
  };
}

HttpLayer token_gate(ServerState state) {
  return [state = std::move(state)](ServerRequest& req, const HttpNext& next) {
    if (req.marks.sealed) return next(req);
    const std::string_view path = req.path();
    const std::optional<GateAt> at = matched_route_gate(req);
    const RouteGate::Token declared = at ? at->gate.token : RouteGate::Token::none;
    // The rules ask first; the route's own gate may only ask more.
    const bool asked = token_protected_path(path) || declared != RouteGate::Token::none;
    const bool t_param = has_token_parameter(req.query());
    const bool token_header = req.headers.has("x-quorn-token");
    if (path == kOwnPagePath && (!at || declared == RouteGate::Token::sealed_or_own_page) && req.method == "POST" &&
        !t_param && !token_header && request_same_origin(req, true)) {
      req.marks.local_page = true;
      return next(req);
    }
    if (!asked && !t_param && !token_header) return next(req);
    const bool valid = token_header_valid(state, req.headers).has_value();
    if (valid) {
      state.plain_requests->with([](PlainRequests& p) {
        ++p.count;
        p.last_at = std::max<int64_t>(now_unix(), 0);
      });
    }
    if (valid || t_param) return seal_refusal(HttpStatus::forbidden, "SEAL_REQUIRED");
    return seal_refusal(HttpStatus::unauthorized, "BAD_TOKEN");
  };
}

}  // namespace qs::shop_server
