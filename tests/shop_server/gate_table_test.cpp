// Who reaches what: every route of the shop server against every kind of
// caller, with remote access on and off and every kind of token.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "net/http_server.h"
#include "shop_server/device_roles.h"
#include "shop_server/gates.h"
#include "shop_server/routes.h"
#include "support/program_routes.h"
#include "support/raw_http_client.h"
#include "support/route_gates.h"

namespace qs::shop_server {
namespace {

const std::string kOwner(64, 'a');
const std::string kStaff(64, 'b');
const std::string kScanner(64, 'c');

ServerState gate_state(bool remote, bool expired) {
  ServerState s = empty_server_state();
  s.owner_token->set(kOwner);
  s.role_tokens->set({{"staff", kStaff}, {"scanner", kScanner}});
  s.expires_at->set(expired ? now_unix() - 1 : now_unix() + 3600);
  s.remote_admin->set(remote);
  return s;
}

ServerResponse reached(const ServerState&, ServerRequest& req) {
  return ServerResponse::text(HttpStatus::ok, std::string("reached") + (req.marks.local_page ? " local" : ""));
}

RouteHandlers recording_handlers() {
  test::add_program_routes_once();
  RouteHandlers h;
  for (const auto& e : route_table()) h.set(e.method, e.pattern, reached);
  return h;
}

// The LAN sync serving, its paths answered by the recording handlers.
bool lan_double(const ServerState&) { return true; }

Router gate_router(const ServerState& s) { return build_router_with(s, recording_handlers(), {}, lan_double); }

// Each route of the table with a concrete path (a captured segment filled
// in), the gate it declares and whether it is a LAN path.
struct RouteRow {
  std::string method;
  std::string path;
  RouteGate gate;
  bool lan = false;
};

std::string concrete_path(std::string_view pattern) {
  std::string out;
  size_t at = 0;
  while (at < pattern.size()) {
    const size_t open = pattern.find('{', at);
    if (open == std::string_view::npos) break;
    out += pattern.substr(at, open - at);
    const size_t close = pattern.find('}', open);
    out += pattern[open + 1] == '*' ? "QmHash/dir/a.png" : "abc";
    at = close + 1;
  }
  out += pattern.substr(std::min(at, pattern.size()));
  return out;
}

std::vector<RouteRow> route_rows() {
  test::add_program_routes_once();
  std::vector<RouteRow> rows;
  for (const RouteEntry& e : route_table())
    rows.push_back({std::string(e.method), concrete_path(e.pattern), e.gate, e.group == RouteGroup::lan});
  return rows;
}

struct Caller {
  const char* name;
  const char* peer;
  const char* host;
  const char* extra_header;  // "name: value" or ""
  bool sealed;
  bool inside;      // the shop-network gate's answer for ordinary paths
  bool lan_inside;  // its answer for the device-sync paths
  bool own_page;
};

const Caller kCallers[] = {
    {"own page", "127.0.0.1", "127.0.0.1:8790", "origin: http://127.0.0.1:8790", false, true, false, true},
    {"LAN phone", "192.168.0.20", "192.168.0.12:8790", "", false, true, true, false},
    {"LAN phone with X-Forwarded-For", "192.168.0.20", "192.168.0.12:8790", "x-forwarded-for: 1.2.3.4", false, true,
     false, false},
    {"tunnel", "127.0.0.1", "shop.example.com", "cf-connecting-ip: 198.51.100.7", false, false, false, false},
    {"tunnel with a local Host", "127.0.0.1", "localhost:8790", "cf-connecting-ip: 198.51.100.7", false, false, false,
     false},
    {"outside peer with LAN Host", "203.0.113.5", "192.168.0.12:8790", "", false, false, false, false},
    {"LAN device", "192.168.0.30", "kiosk.local", "", false, true, true, false},
    {"sealed inner request", "192.168.0.20", "192.168.0.12:8790", "", true, true, true, false},
};

enum class TokenKind { none, owner, staff, expired, wrong, t_param };
const TokenKind kTokens[] = {TokenKind::none, TokenKind::owner, TokenKind::staff,
                             TokenKind::expired, TokenKind::wrong, TokenKind::t_param};
const char* token_name(TokenKind t) {
  switch (t) {
    case TokenKind::none: return "no token";
    case TokenKind::owner: return "owner";
    case TokenKind::staff: return "staff";
    case TokenKind::expired: return "expired owner";
    case TokenKind::wrong: return "wrong";
    case TokenKind::t_param: return "t parameter";
  }
  return "";
}

ServerRequest make_request(const char* method, const std::string& target, const Caller& c, TokenKind t) {
  ServerRequest r;
  r.method = method;
  r.target = target;
  r.headers.add("host", c.host);
  std::string_view extra = c.extra_header;
  if (!extra.empty()) {
    size_t colon = extra.find(':');
    r.headers.add(extra.substr(0, colon), std::string(extra.substr(colon + 2)));
  }
  if (c.own_page) r.headers.add("sec-fetch-site", "same-origin");
  if (t == TokenKind::owner || t == TokenKind::expired) r.headers.add("x-quorn-token", kOwner);
  if (t == TokenKind::staff) r.headers.add("x-quorn-token", kStaff);
  if (t == TokenKind::wrong) r.headers.add("x-quorn-token", std::string(64, 'f'));
  r.peer = PeerAddress{c.peer, 40000};
  r.marks.sealed = c.sealed;
  r.body = body_from_text("{}");
  return r;
}

struct Outcome {
  int status;
  std::string body_or_code;  // "reached", "reached local", a code, or the 403 text
  bool counted;              // plain_requests went up
};

const std::string kInsideOnly = "이 주소는 가게 안에서만 열립니다.";

std::string outcome_of(const ServerResponse& r) {
  if (r.status == HttpStatus::unauthorized ||
      (r.status == HttpStatus::forbidden &&
       r.header("content-type") == std::optional<std::string_view>("application/json"))) {
    auto j = json_parse(r.body);
    return j ? (*j)["code"].get<std::string>() : "unparsable";
  }
  return r.body;
}

// What the gates answer, read from the route's declared gate in order: the
// shop-network gate, then the token gate.
Outcome expected(const RouteRow& row, const Caller& c, bool remote, TokenKind t, bool route_exists = true,
                 int not_found_status = 404) {
  const std::string& path = row.path;
  const bool outside = row.lan ? !c.lan_inside : (!c.inside && !row.gate.outside && !remote);
  if (outside) {
    if (path.rfind("/api/", 0) == 0) return {401, "REMOTE_OFF", false};
    return {403, kInsideOnly, false};
  }
  const std::string reach = route_exists ? "reached" : "";
  if (c.sealed) return {route_exists ? 200 : not_found_status, reach, false};
  const bool token_header = t != TokenKind::none && t != TokenKind::t_param;
  const bool t_param = t == TokenKind::t_param;
  if (row.gate.token == RouteGate::Token::sealed_or_own_page && row.method == "POST" && c.own_page && !token_header &&
      !t_param)
    return {200, "reached local", false};
  if (row.gate.token != RouteGate::Token::none || token_header || t_param) {
    const bool valid = t == TokenKind::owner || t == TokenKind::staff;
    if (valid || t_param) return {403, "SEAL_REQUIRED", valid};
    return {401, "BAD_TOKEN", false};
  }
  return {route_exists ? 200 : not_found_status, reach, false};
}

TEST(GateTable, EveryRouteAgainstEveryCallerRemoteAndToken) {
  const std::vector<RouteRow> rows = route_rows();
  ASSERT_FALSE(rows.empty());
  // A path no route holds, and a known path with a method it does not serve.
  const RouteRow unknown{"GET", "/a/b", gate::shop};
  const RouteRow unknown_api{"GET", "/api/admin/nothing", gate::shop};
  const std::optional<GateAt> shop_at = route_gate_at("/api/shop");
  ASSERT_TRUE(shop_at);
  const RouteRow wrong_method{"POST", "/api/shop", shop_at->gate};
  size_t checked = 0;
  for (bool remote : {false, true}) {
    for (TokenKind t : kTokens) {
      ServerState state = gate_state(remote, t == TokenKind::expired);
      Router router = gate_router(state);
      auto run = [&](const RouteRow& row, const Caller& c, bool exists, int missing_status) {
        std::string target = row.path + (t == TokenKind::t_param ? "?t=abc" : "");
        ServerRequest req = make_request(row.method.c_str(), target, c, t);
        const uint64_t before = state.plain_requests->get().count;
        ServerResponse res = serve_in_process(router, req);
        const Outcome want = expected(row, c, remote, t, exists, missing_status);
        const std::string where = row.method + " " + target + " (" + test::route_gate_text(row.gate) + ") / " + c.name +
                                  " / remote " + (remote ? "on" : "off") + " / " + token_name(t);
        EXPECT_EQ(http_status_code(res.status), want.status) << where;
        if (exists || want.status != missing_status) {
          EXPECT_EQ(outcome_of(res), want.body_or_code) << where;
        }
        if (want.status == 404 || want.status == 405) {
          EXPECT_EQ(res.body, "") << where;
        }
        EXPECT_EQ(state.plain_requests->get().count - before, want.counted ? 1u : 0u) << where;
        ++checked;
      };
      for (const Caller& c : kCallers) {
        for (const RouteRow& row : rows) run(row, c, true, 0);
        run(unknown, c, false, 404);
        run(unknown_api, c, false, 404);
        run(wrong_method, c, false, 405);
      }
    }
  }
  EXPECT_EQ(checked, 2u * 6u * std::size(kCallers) * (rows.size() + 3));
}

// The role check of every sealed route takes the owner and the roles its
// gate names, and refuses every other caller in its order.
TEST(GateTable, EverySealedRouteAgainstEveryRole) {
  ServerState state = gate_state(false, false);
  struct Token {
    const char* what;
    std::string token;
    std::optional<DeviceRole> role;  // nothing: the owner's
    bool valid;
  } tokens[] = {
      {"owner", kOwner, std::nullopt, true},
      {"staff", kStaff, DeviceRole::staff, true},
      {"scanner", kScanner, DeviceRole::scanner, true},
      {"wrong", std::string(64, 'f'), std::nullopt, false},
      {"none", "", std::nullopt, false},
  };
  size_t sealed = 0;
  test::add_program_routes_once();
  for (const RouteEntry& e : route_table()) {
    if (e.gate.token == RouteGate::Token::none) continue;
    ++sealed;
    for (const Token& k : tokens) {
      ServerRequest req =
          make_request(std::string(e.method).c_str(), concrete_path(e.pattern), kCallers[7], TokenKind::none);
      if (!k.token.empty()) req.headers.add("x-quorn-token", k.token);
      std::optional<DenyCode> want;
      if (!k.valid)
        want = DenyCode::BAD_TOKEN;
      else if (k.role && !e.gate.takes(*k.role))
        want = DenyCode::FORBIDDEN_ROLE;
      EXPECT_EQ(role_request_denied(state, req, e.pattern), want)
          << e.method << " " << e.pattern << " (" << test::route_gate_text(e.gate) << ") / " << k.what;
    }
  }
  EXPECT_GT(sealed, 0u);
}

// Each edge case of the gates as one literal row.
struct EdgeRow {
  const char* what;
  const char* method;
  const char* target;
  const char* peer;
  std::vector<std::pair<const char*, std::string>> headers;
  bool remote;
  bool sealed;
  int status;
  std::string outcome;
};

TEST(GateTable, EdgeCasesOfTheGates) {
  // clang-format off
  const std::vector<EdgeRow> rows = {
      {"phone on the Wi-Fi to /admin", "GET", "/admin", "192.168.0.20", {{"host", "192.168.0.12:8790"}}, false, false, 200, "reached"},
      {"tunnel to /admin, remote off", "GET", "/admin", "127.0.0.1", {{"host", "shop.example.com"}, {"cf-ray", "x"}}, false, false, 403, kInsideOnly},
      {"tunnel to an admin API, remote off", "GET", "/api/admin/orders", "127.0.0.1", {{"host", "shop.example.com"}, {"cf-ray", "x"}}, false, false, 401, "REMOTE_OFF"},
      {"tunnel to /admin, remote on", "GET", "/admin", "127.0.0.1", {{"host", "shop.example.com"}, {"cf-ray", "x"}}, true, false, 200, "reached"},
      {"tunnel to an order, with a query", "POST", "/api/order?x=1&y", "127.0.0.1", {{"host", "shop.example.com"}, {"cf-ray", "x"}}, false, false, 200, "reached"},
      {"outside to a mascot picture", "GET", "/dorod-hello.webp", "203.0.113.5", {{"host", "shop.example.com"}}, false, false, 200, "reached"},
      {"outside to another single name: the pictures' route answers it", "GET", "/myshop", "203.0.113.5", {{"host", "shop.example.com"}}, false, false, 200, "reached"},
      {"outside to the bare /ipfs/ prefix, which no route holds", "GET", "/ipfs/", "203.0.113.5", {{"host", "shop.example.com"}}, false, false, 403, kInsideOnly},
      {"outside to a page below a single name", "GET", "/myshop/menu", "203.0.113.5", {{"host", "shop.example.com"}}, false, false, 403, kInsideOnly},
      {"Host [::1]:8790 is not local", "GET", "/admin", "127.0.0.1", {{"host", "[::1]:8790"}}, false, false, 403, kInsideOnly},
      {"Host 10.evil.example is local for ordinary paths", "GET", "/admin", "10.0.0.7", {{"host", "10.evil.example"}}, false, false, 200, "reached"},
      {"Host 10.evil.example refused for /lan", "POST", "/lan/push", "10.0.0.7", {{"host", "10.evil.example"}}, true, false, 403, kInsideOnly},
      {"Host localhost refused for /lan", "POST", "/lan/hello", "127.0.0.1", {{"host", "localhost:8790"}}, false, false, 403, kInsideOnly},
      {"Host 127.0.0.1 refused for /lan", "POST", "/lan/hello", "127.0.0.1", {{"host", "127.0.0.1:8790"}}, false, false, 403, kInsideOnly},
      {"/lan with a forwarding header, remote on", "POST", "/lan/pull", "192.168.0.5", {{"host", "192.168.0.5:8790"}, {"x-forwarded-for", "1.1.1.1"}}, true, false, 403, kInsideOnly},
      {"/lan from kiosk.local", "POST", "/lan/latest", "192.168.0.9", {{"host", "kiosk.local"}}, false, false, 200, "reached"},
      {"/lan from 192.168.0.5", "POST", "/lan/latest", "192.168.0.9", {{"host", "192.168.0.5"}}, false, false, 200, "reached"},
      {"/lan label starting with '-'", "POST", "/lan/latest", "192.168.0.9", {{"host", "-kiosk.local"}}, false, false, 403, kInsideOnly},
      {"/lan bare .local", "POST", "/lan/latest", "192.168.0.9", {{"host", ".local"}}, false, false, 403, kInsideOnly},
      {"/lan two labels", "POST", "/lan/latest", "192.168.0.9", {{"host", "a.kiosk.local"}}, false, false, 403, kInsideOnly},
      {"/lan port with a letter", "POST", "/lan/latest", "192.168.0.9", {{"host", "kiosk.local:87a0"}}, false, false, 403, kInsideOnly},
      {"/lan six-digit port", "POST", "/lan/latest", "192.168.0.9", {{"host", "kiosk.local:879000"}}, false, false, 403, kInsideOnly},
      {"/lan two Host headers", "POST", "/lan/latest", "192.168.0.9", {{"host", "kiosk.local"}, {"host", "kiosk.local"}}, false, false, 403, kInsideOnly},
      {"two Host headers elsewhere: the first counts", "GET", "/admin", "192.168.0.9", {{"host", "kiosk.local"}, {"host", "evil.example"}}, false, false, 200, "reached"},
      {"Host 172.16.x local", "GET", "/admin", "172.20.0.2", {{"host", "172.16.0.1:8790"}}, false, false, 200, "reached"},
      {"Host 172.+31.x local", "GET", "/admin", "172.20.0.2", {{"host", "172.+31.0.1"}}, false, false, 200, "reached"},
      {"Host 172.32.x not local", "GET", "/admin", "172.20.0.2", {{"host", "172.32.0.1"}}, false, false, 403, kInsideOnly},
      {"no Host at all", "GET", "/admin", "192.168.0.20", {}, false, false, 403, kInsideOnly},
      {"Host with a control byte", "GET", "/admin", "192.168.0.20", {{"host", "kiosk.local\x01"}}, false, false, 403, kInsideOnly},
      {"public peer with a local Host", "GET", "/admin", "8.8.8.8", {{"host", "192.168.0.12:8790"}}, false, false, 403, kInsideOnly},
      {"IPv4-mapped private peer is not inside", "GET", "/admin", "::ffff:192.168.0.20", {{"host", "192.168.0.12:8790"}}, false, false, 403, kInsideOnly},
      {"IPv6 link-local peer is inside", "GET", "/admin", "fe80::1", {{"host", "kiosk.local"}}, false, false, 200, "reached"},
      {"IPv6 unique-local peer is inside", "GET", "/admin", "fd00::5", {{"host", "kiosk.local"}}, false, false, 200, "reached"},
      {"loopback peer, Forwarded header", "GET", "/admin", "127.0.0.1", {{"host", "127.0.0.1:8790"}, {"Forwarded", "for=1.2.3.4"}}, false, false, 403, kInsideOnly},
      {"loopback peer, CDN-Loop header", "GET", "/admin", "127.0.0.1", {{"host", "localhost:8790"}, {"cdn-loop", "cloudflare"}}, false, false, 403, kInsideOnly},
      {"raw path only: /api/%61dmin/orders", "GET", "/api/%61dmin/orders", "192.168.0.20", {{"host", "192.168.0.12"}}, false, false, 404, ""},
      {"raw path only, outside", "GET", "/api/%61dmin/orders", "203.0.113.5", {{"host", "shop.example.com"}}, false, false, 401, "REMOTE_OFF"},
      // Token gate.
      {"sealed inner request without token", "GET", "/api/admin/orders", "192.168.0.20", {{"host", "192.168.0.12"}}, false, true, 200, "reached"},
      {"owner token unsealed", "GET", "/api/admin/orders", "192.168.0.20", {{"host", "192.168.0.12"}, {"x-quorn-token", kOwner}}, false, false, 403, "SEAL_REQUIRED"},
      {"owner token with a trailing space", "GET", "/api/admin/orders", "192.168.0.20", {{"host", "192.168.0.12"}, {"x-quorn-token", kOwner + " "}}, false, false, 401, "BAD_TOKEN"},
      {"empty token header on a public page", "GET", "/wallet", "192.168.0.20", {{"host", "192.168.0.12"}, {"x-quorn-token", ""}}, false, false, 401, "BAD_TOKEN"},
      {"parameter tt passes", "GET", "/wallet?tt=1&t2=x", "192.168.0.20", {{"host", "192.168.0.12"}}, false, false, 200, "reached"},
      {"empty t parameter", "GET", "/?a=1&t", "192.168.0.20", {{"host", "192.168.0.12"}}, false, false, 403, "SEAL_REQUIRED"},
      {"t parameter on a 404 path", "GET", "/a/b?t=", "192.168.0.20", {{"host", "192.168.0.12"}}, false, false, 403, "SEAL_REQUIRED"},
      {"/api/scan/sealed passes unsealed", "POST", "/api/scan/sealed", "192.168.0.20", {{"host", "192.168.0.12"}}, false, false, 200, "reached"},
      {"longer than /api/scan/sealed: no route, no token asked", "POST", "/api/scan/sealedx", "192.168.0.20", {{"host", "192.168.0.12"}}, false, false, 404, ""},
      {"/api/scan/ itself: no route", "GET", "/api/scan/", "192.168.0.20", {{"host", "192.168.0.12"}}, false, false, 404, ""},
      {"a token on a path no route holds", "GET", "/api/scan/", "192.168.0.20", {{"host", "192.168.0.12"}, {"x-quorn-token", kOwner}}, false, false, 403, "SEAL_REQUIRED"},
      {"a captured segment of an owner route", "GET", "/move/abc", "192.168.0.20", {{"host", "192.168.0.12"}}, false, false, 200, "reached"},
      {"a sealed route's path with a trailing slash: no route", "GET", "/api/admin/orders/", "192.168.0.20", {{"host", "192.168.0.12"}}, false, false, 404, ""},
      {"publish from the Wi-Fi", "POST", "/api/nostr/publish", "192.168.0.20", {{"host", "192.168.0.12"}}, false, false, 401, "BAD_TOKEN"},
      {"GET publish from the own page", "GET", "/api/nostr/publish", "127.0.0.1", {{"host", "127.0.0.1:8790"}, {"origin", "http://127.0.0.1:8790"}}, false, false, 401, "BAD_TOKEN"},
      {"publish from the own page, localhost", "POST", "/api/nostr/publish", "127.0.0.1", {{"host", "localhost:8790"}, {"origin", "http://localhost:8790"}}, false, false, 200, "reached local"},
      {"publish from the own page, same-site fetch", "POST", "/api/nostr/publish", "127.0.0.1", {{"host", "localhost:8790"}, {"origin", "http://localhost:8790"}, {"sec-fetch-site", "same-site"}}, false, false, 401, "BAD_TOKEN"},
      {"publish, two Origin headers", "POST", "/api/nostr/publish", "127.0.0.1", {{"host", "localhost:8790"}, {"origin", "http://localhost:8790"}, {"origin", "http://localhost:8790"}}, false, false, 401, "BAD_TOKEN"},
      {"publish, Via header", "POST", "/api/nostr/publish", "127.0.0.1", {{"host", "localhost:8790"}, {"origin", "http://localhost:8790"}, {"via", "1.1 proxy"}}, false, false, 401, "BAD_TOKEN"},
      {"publish, Host with another port", "POST", "/api/nostr/publish", "127.0.0.1", {{"host", "127.0.0.1:8791"}, {"origin", "http://127.0.0.1:8791"}}, false, false, 401, "BAD_TOKEN"},
      {"publish, upper-case Host", "POST", "/api/nostr/publish", "127.0.0.1", {{"host", "LOCALHOST:8790"}, {"origin", "http://LOCALHOST:8790"}}, false, false, 401, "BAD_TOKEN"},
      {"publish, Host from a phone", "POST", "/api/nostr/publish", "192.168.0.20", {{"host", "127.0.0.1:8790"}, {"origin", "http://127.0.0.1:8790"}}, false, false, 401, "BAD_TOKEN"},
      {"publish, IPv4-mapped loopback peer", "POST", "/api/nostr/publish", "::ffff:127.0.0.1", {{"host", "127.0.0.1:8790"}, {"origin", "http://127.0.0.1:8790"}}, false, false, 401, "BAD_TOKEN"},
      {"publish, IPv6 loopback peer", "POST", "/api/nostr/publish", "::1", {{"host", "[::1]:8790"}, {"origin", "http://[::1]:8790"}}, false, false, 200, "reached local"},
  };
  // clang-format on
  for (const auto& row : rows) {
    ServerState state = gate_state(row.remote, false);
    Router router = gate_router(state);
    ServerRequest req;
    req.method = row.method;
    req.target = row.target;
    for (const auto& [n, v] : row.headers) req.headers.add(n, v);
    req.peer = PeerAddress{row.peer, 40000};
    req.marks.sealed = row.sealed;
    req.body = body_from_text("");
    ServerResponse res = serve_in_process(router, req);
    EXPECT_EQ(http_status_code(res.status), row.status) << row.what;
    EXPECT_EQ(outcome_of(res), row.outcome) << row.what;
  }
}

TEST(GateTable, SealedInnerRequestCarriesTheOuterForwarding) {
  ServerState state = gate_state(false, false);
  Router router = gate_router(state);
  ServerRequest inner;
  inner.method = "GET";
  inner.target = "/admin";
  inner.headers.add("host", "127.0.0.1:8790");
  inner.peer = PeerAddress{"127.0.0.1", 1};
  inner.marks.sealed = true;
  inner.marks.outer_forwarded = true;  // the outer request came through the tunnel
  EXPECT_EQ(serve_in_process(router, inner).status, HttpStatus::forbidden);
  inner.marks.outer_forwarded = false;
  EXPECT_EQ(serve_in_process(router, inner).status, HttpStatus::ok);
}

TEST(GateTable, RefusalBodiesAndCountingAreThePartsOwn) {
  ServerState state = gate_state(false, false);
  Router router = gate_router(state);
  ServerRequest req;
  req.method = "GET";
  req.target = "/api/admin/orders";
  req.headers.add("host", "shop.example.com");
  req.peer = PeerAddress{"203.0.113.5", 1};
  ServerResponse r = serve_in_process(router, req);
  EXPECT_EQ(r.status, HttpStatus::unauthorized);
  EXPECT_EQ(r.body, R"({"error":"권한 없음","code":"REMOTE_OFF"})");
  EXPECT_EQ(r.header("content-type").value_or(""), "application/json");

  ServerRequest page = req;
  page.target = "/staff";
  r = serve_in_process(router, page);
  EXPECT_EQ(r.status, HttpStatus::forbidden);
  EXPECT_EQ(r.header("content-type").value_or(""), "text/plain; charset=utf-8");

  set_test_clock_ms(1'700'000'000'000);
  state.expires_at->set(1'700'000'100);
  ServerRequest sealed_less;
  sealed_less.method = "GET";
  sealed_less.target = "/api/admin/orders";
  sealed_less.headers.add("host", "192.168.0.12");
  sealed_less.headers.add("x-quorn-token", kStaff);
  sealed_less.peer = PeerAddress{"192.168.0.20", 1};
  r = serve_in_process(router, sealed_less);
  clear_test_clock();
  EXPECT_EQ(r.status, HttpStatus::forbidden);
  EXPECT_EQ(r.body,
            R"({"error":"암호화된 연결이 필요합니다. Quillstone 폰 앱에서 이 컴퓨터의 새 연결 QR을 찍어 주세요. 브라우저에서는 HTTPS 또는 이 컴퓨터의 127.0.0.1 주소를 사용하세요.","code":"SEAL_REQUIRED"})");
  EXPECT_EQ(state.plain_requests->get().count, 1u);
  EXPECT_EQ(state.plain_requests->get().last_at, 1'700'000'000);
}

TEST(GateTable, LanPathsAbsentWithoutTheLanSync) {
  ServerState state = gate_state(false, false);
  Router router = build_router_with(state, recording_handlers(), {}, {});
  ServerRequest req;
  req.method = "POST";
  req.target = "/lan/hello";
  req.headers.add("host", "kiosk.local");
  req.peer = PeerAddress{"192.168.0.9", 1};
  EXPECT_EQ(serve_in_process(router, req).status, HttpStatus::not_found);
  std::set<std::string_view> paths, lan_paths;
  for (const RouteEntry& e : route_table()) (e.group == RouteGroup::lan ? lan_paths : paths).insert(e.pattern);
  ASSERT_FALSE(lan_paths.empty());
  EXPECT_EQ(router.path_count(), paths.size());
  EXPECT_EQ(gate_router(state).path_count(), paths.size() + lan_paths.size());
  EXPECT_EQ(gate_router(state).handler_count(), route_table().size());
}

TEST(GateTable, UnregisteredHandlersAnswer501Empty) {
  ServerState state = gate_state(false, false);
  Router router = build_router_with(state, {}, {}, {});
  ServerRequest req;
  req.method = "GET";
  req.target = "/api/shop";
  req.headers.add("host", "192.168.0.12");
  req.peer = PeerAddress{"192.168.0.20", 1};
  ServerResponse r = serve_in_process(router, req);
  EXPECT_EQ(r.status, HttpStatus::not_implemented);
  EXPECT_EQ(r.body, "");
}

TEST(GateTable, CompanionLayerSeesItsPathsIncludingPreflightAndLimitsBodies) {
  ServerState state = gate_state(false, false);
  std::vector<std::string> seen;
  HttpLayer cors = [&seen](ServerRequest& r, const HttpNext& next) {
    seen.push_back(r.method + " " + std::string(r.path()));
    if (r.method == "OPTIONS") return ServerResponse::empty(HttpStatus::no_content);
    return next(r);
  };
  RouteHandlers handlers = recording_handlers();
  handlers.set("POST", "/api/chain/send", [](const ServerState&, ServerRequest& r) {
    return ServerResponse::text(r.read_body().ok() ? HttpStatus::ok : HttpStatus::payload_too_large, "");
  });
  handlers.set("POST", "/api/order", [](const ServerState&, ServerRequest& r) {
    return ServerResponse::text(r.read_body().ok() ? HttpStatus::ok : HttpStatus::payload_too_large, "");
  });
  handlers.set("POST", "/lan/push", [](const ServerState&, ServerRequest& r) {
    return ServerResponse::text(r.read_body().ok() ? HttpStatus::ok : HttpStatus::payload_too_large, "");
  });
  Router router = build_router_with(state, handlers, cors, lan_double);
  auto send = [&](const char* method, const char* target, size_t body) {
    ServerRequest req;
    req.method = method;
    req.target = target;
    req.headers.add("host", "kiosk.local");
    req.peer = PeerAddress{"192.168.0.20", 1};
    req.body = body_from_text(std::string(body, 'x'));
    return serve_in_process(router, req).status;
  };
  EXPECT_EQ(send("OPTIONS", "/api/chain/history", 0), HttpStatus::no_content);
  EXPECT_EQ(send("OPTIONS", "/api/shop", 0), HttpStatus::method_not_allowed);
  EXPECT_EQ(send("POST", "/api/chain/send", 210'000), HttpStatus::ok);
  EXPECT_EQ(send("POST", "/api/chain/send", 210'001), HttpStatus::payload_too_large);
  EXPECT_EQ(send("POST", "/lan/push", 131'072), HttpStatus::ok);
  EXPECT_EQ(send("POST", "/lan/push", 131'073), HttpStatus::payload_too_large);
  EXPECT_EQ(send("POST", "/api/order", 2'097'152), HttpStatus::ok);
  EXPECT_EQ(send("POST", "/api/order", 2'097'153), HttpStatus::payload_too_large);
  EXPECT_EQ(seen, (std::vector<std::string>{"OPTIONS /api/chain/history", "POST /api/chain/send",
                                            "POST /api/chain/send"}));
}

// Over real sockets the peer is what accept() saw, whatever the headers say.
TEST(GateTable, RealSocketRowsTakeThePeerFromAccept) {
  ServerState state = gate_state(false, false);
  auto router = std::make_shared<Router>(gate_router(state));
  HttpListener l = HttpListener::bind("127.0.0.1", 0);
  ASSERT_TRUE(l.ok());
  const uint16_t port = l.port();
  auto server = HttpServer::serve(std::move(l), router);
  struct Row {
    const char* source;
    const char* target;
    const char* host;
    const char* extra;
    int status;
  } rows[] = {
      {"127.0.0.2", "/admin", "127.0.0.1:8790", "", 200},
      {"127.0.0.2", "/admin", "127.0.0.1:8790", "x-forwarded-for: 192.168.0.20\r\n", 403},
      {"127.0.0.1", "/admin", "shop.example.com", "", 403},
      {"127.0.0.2", "/api/admin/orders", "shop.example.com", "cf-connecting-ip: 1.2.3.4\r\n", 401},
      {"127.0.0.2", "/lan/hello", "kiosk.local", "", 200},
      {"127.0.0.2", "/lan/hello", "kiosk.local", "x-real-ip: 192.168.0.3\r\n", 403},
      {"127.0.0.1", "/wallet?t=1", "127.0.0.1:8790", "", 403},
  };
  for (const auto& row : rows) {
    test::RawHttpClient c(port, row.source);
    ASSERT_TRUE(c.connected());
    std::string_view target = row.target;
    const char* method = target.rfind("/lan/", 0) == 0 ? "POST" : "GET";
    c.send(test::raw_request(method, row.target, row.host, row.extra));
    auto a = c.read_answer();
    ASSERT_TRUE(a) << row.target;
    EXPECT_EQ(a->status, row.status) << row.source << " " << row.target << " " << row.extra;
  }
  server->stop();
}

}  // namespace
}  // namespace qs::shop_server

namespace qs::shop_server {
namespace {

// What a client is counted under: a tunnel here speaks for the client it
// names; everyone else is their own address; an IPv6 client is its /64.
TEST(GateClients, TheTunnelsForwardedClientOrThePeer) {
  struct Case {
    const char* what;
    const char* peer;
    std::vector<std::pair<const char*, const char*>> headers;
    std::optional<std::string> forwarded;
    std::string counted;
  } cases[] = {
      {"the tunnel's client", "127.0.0.1", {{"cf-connecting-ip", "203.0.113.9"}}, "203.0.113.9", "203.0.113.9"},
      {"an IPv6 client, spaces around", "::1", {{"cf-connecting-ip", " 2001:db8::7 "}}, "2001:db8::7", "2001:db8::/64"},
      {"another address of its /64, spelled otherwise",
       "127.0.0.1",
       {{"cf-connecting-ip", "2001:0DB8:0:0:ffff:1:2:3"}},
       "2001:0DB8:0:0:ffff:1:2:3",
       "2001:db8::/64"},
      {"the next /64", "127.0.0.1", {{"cf-connecting-ip", "2001:db8:0:1::7"}}, "2001:db8:0:1::7", "2001:db8:0:1::/64"},
      {"an IPv4-mapped client as its IPv4",
       "127.0.0.1",
       {{"x-forwarded-for", "::ffff:203.0.113.9"}},
       "::ffff:203.0.113.9",
       "203.0.113.9"},
      {"an IPv6 peer", "fd00:1:2:3:4:5:6:7", {}, std::nullopt, "fd00:1:2:3::/64"},
      {"this computer over IPv6", "::1", {}, std::nullopt, "::1"},
      {"the last of x-forwarded-for",
       "127.0.0.1",
       {{"x-forwarded-for", "10.0.0.1"}, {"x-forwarded-for", "198.51.100.1, 203.0.113.5"}},
       "203.0.113.5",
       "203.0.113.5"},
      {"cf-connecting-ip first",
       "127.0.0.1",
       {{"x-forwarded-for", "198.51.100.1"}, {"cf-connecting-ip", "203.0.113.9"}},
       "203.0.113.9",
       "203.0.113.9"},
      {"no usable address",
       "127.0.0.1",
       {{"cf-connecting-ip", "a.example"}, {"cf-ray", "1"}},
       "forwarded",
       "forwarded"},
      {"no forwarding header", "127.0.0.1", {}, std::nullopt, "127.0.0.1"},
      {"a phone cannot speak for another",
       "192.168.0.20",
       {{"cf-connecting-ip", "203.0.113.9"}},
       std::nullopt,
       "192.168.0.20"},
  };
  for (const Case& c : cases) {
    ServerRequest req;
    req.method = "GET";
    req.target = "/";
    req.peer = PeerAddress{c.peer, 40000};
    for (const auto& [name, value] : c.headers) req.headers.add(name, value);
    EXPECT_EQ(forwarded_client_address(req), c.forwarded) << c.what;
    EXPECT_EQ(request_client_address(req), c.counted) << c.what;
  }
}

}  // namespace
}  // namespace qs::shop_server
