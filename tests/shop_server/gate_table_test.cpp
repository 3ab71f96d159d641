// Who reaches what: every route of the shop server against every kind of
// caller, with remote access on and off and every kind of token.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "net/http_server.h"
#include "phone_api/gate.h"
#include "shop_server/device_roles.h"
#include "shop_server/gates.h"
#include "shop_server/routes.h"
#include "support/program_routes.h"
#include "support/raw_http_client.h"
#include "support/route_gates.h"

namespace qs::shop_server {
namespace {

// Sends requests through the shop server's own router and compares status, body and the count of
// plain requests with what the gates should answer. Most tests replace the route handlers by ones
// that only say "reached", so the body tells whether the gates let a request by. For the sweep
// over the route table, expected() works the answer out from the path rules and the route's gate;
// other tests hold literal rows for headers, targets and real sockets. The last tests turn to the
// declarations refused at the start and to the address a client is counted under.
const std::string kOwner(64, 'a');
const std::string kStaff(64, 'b');
const std::string kScanner(64, 'c');

// An expired state ended one second ago and a good one ends an hour from now. A test may still set
// remote_admin after the router is built and have the gates follow, as the rows sent through the
// server do.
ServerState gate_state(bool remote, bool expired) {
  ServerState s = empty_server_state();
  s.owner_token->set(kOwner);
  s.role_tokens->set({{"staff", kStaff}, {"scanner", kScanner}});
  s.expires_at->set(expired ? now_unix() - 1 : now_unix() + 3600);
  s.remote_admin->set(remote);
  return s;
}

// The local_page mark is set on the way in, when the own page is let through without a token, so "
// local" in the body tells that entry from the usual one.
ServerResponse reached(const ServerState&, ServerRequest& req) {
  return ServerResponse::text(HttpStatus::ok, std::string("reached") + (req.marks.local_page ? " local" : ""));
}

// Sets one handler for each table entry, so a request past the gates does not end in the 501 of a
// route without a handler. The routes are added first, or the loop could run over an incomplete
// table.
RouteHandlers recording_handlers() {
  test::add_program_routes_once();
  RouteHandlers h;
  for (const auto& e : route_table()) h.set(e.method, e.pattern, reached);
  return h;
}

// The LAN sync serving, its paths answered by the recording handlers.
bool lan_double(const ServerState&) { return true; }

Router gate_router(const ServerState& s) { return build_router_with(s, recording_handlers(), {}, lan_double); }

// A request's method and concrete path (a captured segment filled in), the
// gate its route declares and whether it is a LAN path.
struct RouteRow {
  std::string method;
  std::string path;
  RouteGate gate;
  bool lan = false;
};

// Replaces captures by fixed text so that a pattern can be requested: "/move/{code}" becomes
// "/move/abc", and "/api/staff/{*rest}" becomes "/api/staff/QmHash/dir/a.png". A pattern without
// captures comes back unchanged.
std::string concrete_path(std::string_view pattern) {
  std::string out;
  size_t at = 0;
  while (at < pattern.size()) {
    const size_t open = pattern.find('{', at);
    if (open == std::string_view::npos) break;
    out += pattern.substr(at, open - at);
    const size_t close = pattern.find('}', open);
    // A starred capture takes several segments, so it gets three; a plain one takes a single
    // segment.
    out += pattern[open + 1] == '*' ? "QmHash/dir/a.png" : "abc";
    at = close + 1;
  }
  // When the pattern ends in a capture, at equals its size and the tail is empty.
  out += pattern.substr(std::min(at, pattern.size()));
  return out;
}

// What the caller sends (address, Host, one more header) stands beside the gate's right answers
// for it, which expected() takes as given. A new caller therefore needs inside and lan_inside
// worked out by hand.
struct Caller {
  const char* name;
  const char* peer;
  const char* host;
  const char* extra_header;  // "name: value" or ""
  bool sealed;
  bool inside;      // the shop-network gate's answer for ordinary paths
  bool lan_inside;  // its answer for the device-sync paths
  // Adds sec-fetch-site to the request and lets expected() grant the own page's exception.
  bool own_page;
};

// The two network answers can differ: the own page and the phone with X-Forwarded-For are inside
// for ordinary paths but not for the device sync. The sealed caller must stay at index 7, where
// the role test picks it.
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

// expired sends the right owner token against a state whose expiry has passed, and t_param sends
// no header but a t in the query.
enum class TokenKind { none, owner, staff, expired, wrong, t_param };
// The sweep runs over this list, so a new kind has to be added here as well as to the enum.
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

// Gives each caller and token kind its headers. For t_param nothing is added here, since the sweep
// has already put the query into the target.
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

// The count is part of the outcome because a 403 SEAL_REQUIRED comes in two kinds: a valid token
// sent unsealed raises plain_requests, a t parameter does not.
struct Outcome {
  int status;
  std::string body_or_code;  // "reached", "reached local", a code, or the 403 text
  bool counted;              // plain_requests went up
};

// The plain-text refusal for paths outside /api/, LAN paths included; it carries no code.
const std::string kInsideOnly = "이 주소는 가게 안에서만 열립니다.";

// Reduces an answer to the one string the rows compare. A 401 is read as JSON outright, but a 403
// has two forms, so its content type decides: JSON gives its code, such as SEAL_REQUIRED, and
// plain text is returned whole.
std::string outcome_of(const ServerResponse& r) {
  if (r.status == HttpStatus::unauthorized ||
      (r.status == HttpStatus::forbidden &&
       r.header("content-type") == std::optional<std::string_view>("application/json"))) {
    auto j = json_parse(r.body);
    return j ? (*j)["code"].get<std::string>() : "unparsable";
  }
  return r.body;
}

// What the gates answer: the shop's path rules first, the route's declared
// gate only where it asks more. Outside, a path is open only where the rules
// open it and its route (if any) does too; a token is asked where the rules
// or the route ask one.
Outcome expected(const RouteRow& row, const Caller& c, bool remote, TokenKind t, bool route_exists) {
  const std::string& path = row.path;
  const bool lan = lan_path(path);
  // Both sides must agree to open a path. Without a route the rule decides alone: "/ipfs/" is open
  // with no route behind it, and ends in a 404 instead of a refusal.
  const bool open_outside = public_path(path) && (!route_exists || row.gate.outside);
  // Remote access opens ordinary paths only. A LAN path asks for a LAN caller whatever the switch
  // says, so /lan/push through the tunnel is refused with remote on.
  const bool outside = lan ? !c.lan_inside : (!c.inside && !open_outside && !remote);
  if (outside) {
    // API paths are refused with a JSON code and the rest with text, so with remote off the tunnel
    // gets 401 for /api/admin/orders and 403 for /admin.
    if (path.rfind("/api/", 0) == 0) return {401, "REMOTE_OFF", false};
    return {403, kInsideOnly, false};
  }
  const std::string reach = route_exists ? "reached" : "";
  // The gates ask a sealed request for no token; the role check has a test of its own further
  // down. This stands after the outside test, because a seal does not bring a caller inside.
  if (c.sealed) return {route_exists ? 200 : 404, reach, false};
  // An expired or wrong token counts as well: what matters here is that a header was sent, not
  // that it is good.
  const bool token_header = t != TokenKind::none && t != TokenKind::t_param;
  const bool t_param = t == TokenKind::t_param;
  const RouteGate::Token declared = route_exists ? row.gate.token : RouteGate::Token::none;
  // The exception needs the own page's path, its gate, POST, and a request with neither token
  // header nor t parameter. Sending either gives the exception up, and the request is judged by
  // the token rules below.
  if (path == kOwnPagePath && declared == RouteGate::Token::sealed_or_own_page && row.method == "POST" && c.own_page &&
      !token_header && !t_param)
    return {200, "reached local", false};
  // Sending a token is enough to be judged, even where none is asked: /wallet opens from the Wi-Fi
  // without one, but with a valid owner token sent unsealed it answers 403 SEAL_REQUIRED.
  if (token_protected_path(path) || declared != RouteGate::Token::none || token_header || t_param) {
    const bool valid = t == TokenKind::owner || t == TokenKind::staff;
    // A t parameter gets the same code without its value being checked. Only a valid header token
    // is counted, hence valid as the third field.
    if (valid || t_param) return {403, "SEAL_REQUIRED", valid};
    return {401, "BAD_TOKEN", false};
  }
  return {route_exists ? 200 : 404, reach, false};
}

// The path rules the gates decide by, case by case (byte for byte, as sent).
TEST(GateTable, PathRulesAreTheShopsOwn) {
  struct Case {
    const char* path;
    bool open;        // open from outside
    bool protected_;  // asks for a sealed request
    bool lan;
  } cases[] = {
      {"/", true, false, false},
      {"/buy", true, false, false},
      {"/buy/", false, false, false},
      {"/customer.bundle.js", true, false, false},
      {"/api/order", true, false, false},
      {"/api/chain/transaction", true, false, false},
      {"/API/order", false, false, false},
      {"/ipfs/", true, false, false},
      {"/ipfs/QmHash/a.png", true, false, false},
      {"/ipfs", false, false, false},
      {"/dorod-hello.webp", true, false, false},
      {"/dorod-hello.png", true, false, false},
      {"/dorod-hello.gif", false, false, false},
      {"/hello", false, false, false},
      {"/hello.png", false, false, false},
      {"/myshop", false, false, false},
      {"/admin", false, false, false},
      {"/move/abc", false, false, false},
      {"/api/admin/nothing", false, true, false},
      {"/api/admin/", false, true, false},
      {"/api/admin", false, false, false},
      {"/api/staff/refund/planted", false, true, false},
      {"/api/scan/", false, true, false},
      {"/api/scan/sealed", false, false, false},
      {"/api/scan/sealedx", false, true, false},
      {"/api/scan/sealed/", false, true, false},
      {"/api/owner-ask", false, true, false},
      {"/api/keepphoto", false, true, false},
      {"/api/nostr/publish", true, true, false},
      {"/api/nostr/query", true, false, false},
      {"/lan", false, false, true},
      {"/lan/push", false, false, true},
      {"/lanx", false, false, false},
      {"lan/push", false, false, false},
  };
  // The rules are independent: "/api/nostr/publish" is both open and protected. The exemption of
  // "/api/scan/sealed" is exact, so "/api/scan/sealedx" and "/api/scan/sealed/" are protected
  // again, and "/lanx" is no LAN path although "/lan" and "/lan/push" are.
  for (const Case& c : cases) {
    EXPECT_EQ(public_path(c.path), c.open) << c.path;
    EXPECT_EQ(token_protected_path(c.path), c.protected_) << c.path;
    EXPECT_EQ(lan_path(c.path), c.lan) << c.path;
  }
}

// Each path of the table with the methods its routes list (in the order
// added: the router's Allow header), its gate, and whether it is a LAN path
// or a companion one.
struct PathRow {
  // A row with an empty method list is a path no route holds; the sweep tells the two kinds apart
  // by that.
  std::string path;
  RouteGate gate;
  bool lan = false;
  bool companion = false;
  std::vector<std::string> methods;
};

// Folds the table's entries, one per method and pattern, into one row per path. The gate and group
// come from the first entry of a path and later ones add only their method, so the sweep expects
// one gate for a path's methods.
std::vector<PathRow> path_rows() {
  test::add_program_routes_once();
  std::vector<PathRow> rows;
  for (const RouteEntry& e : route_table()) {
    const std::string path = concrete_path(e.pattern);
    auto at = std::find_if(rows.begin(), rows.end(), [&](const PathRow& r) { return r.path == path; });
    if (at == rows.end())
      at = rows.insert(rows.end(), {path, e.gate, e.group == RouteGroup::lan, e.group == RouteGroup::companion, {}});
    // Valid in both cases, as the insert above returns the new row's iterator; the old end() would
    // not survive the insertion.
    at->methods.emplace_back(e.method);
  }
  return rows;
}

// Every method the server reads: those the routes list, the ones none
// lists, the preflight's and one no HTTP text defines.
const char* const kMethods[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "BREW"};

// HEAD follows GET at once, since a GET route answers it too: a path listed with GET and then POST
// gives "GET, HEAD, POST".
std::string allow_of(const PathRow& row) {
  std::string allow;
  for (const std::string& m : row.methods) {
    if (!allow.empty()) allow += ", ";
    allow += m;
    if (m == "GET") allow += ", HEAD";
  }
  return allow;
}

// Every path of the table asked with every method, by every caller, with
// remote access on and off and every kind of token: the gates answer first
// whatever the method (a HEAD is refused as its GET is, and so is a method
// no route lists); past them a listed method reaches its handler (a GET
// route's HEAD too, without the body), another is answered 405 with the
// path's methods, and on a companion path the companion layer answers the
// preflight itself.
TEST(GateTable, EveryPathWithEveryMethodAgainstEveryCallerRemoteAndToken) {
  std::vector<PathRow> rows = path_rows();
  // With an empty table the sweep would try only the two paths added below and could still pass.
  ASSERT_FALSE(rows.empty());
  // Paths no route holds: answered 404 past the gates.
  rows.push_back({"/a/b", gate::shop, false, false, {}});
  // Protected by the path rules though it has no route, where "/a/b" is neither protected nor
  // routed: unsealed and without a token from the Wi-Fi, this one gets 401 and "/a/b" gets 404.
  rows.push_back({"/api/admin/nothing", gate::shop, false, false, {}});
  const std::string preflight_refused = phone_api::companion_bad_request().body;
  for (bool remote : {false, true}) {
    for (TokenKind t : kTokens) {
      // Expiry and remote access are part of the state, so each pair of switch and token kind gets
      // a new state and router, which the callers, paths and methods then share.
      ServerState state = gate_state(remote, t == TokenKind::expired);
      Router router = build_router_with(state, recording_handlers(), phone_api::companion_cors, lan_double);
      for (const Caller& c : kCallers) {
        for (const PathRow& row : rows) {
          const bool exists = !row.methods.empty();
          for (const char* method : kMethods) {
            const std::string target = row.path + (t == TokenKind::t_param ? "?t=abc" : "");
            ServerRequest req = make_request(method, target, c, t);
            // A browser's preflight is an OPTIONS request that names the method to come; without
            // this header it would be a plain OPTIONS request.
            if (std::string_view(method) == "OPTIONS") req.headers.add("access-control-request-method", "POST");
            // The counter keeps growing through the whole pass, so only the difference over one
            // request says anything.
            const uint64_t before = state.plain_requests->get().count;
            const ServerResponse res = serve_in_process(router, req);
            const std::string where = std::string(method) + " " + target + " (" + test::route_gate_text(row.gate) +
                                      ") / " + c.name + " / remote " + (remote ? "on" : "off") + " / " + token_name(t);
            // HEAD counts as listed wherever GET is, even when the table does not name it.
            const bool listed = std::find(row.methods.begin(), row.methods.end(), method) != row.methods.end() ||
                                (std::string_view(method) == "HEAD" &&
                                 std::find(row.methods.begin(), row.methods.end(), "GET") != row.methods.end());
            const RouteRow as_route{method, row.path, row.gate, row.lan};
            // Worked out as if the method were listed. The method only matters once the gates have
            // let the request by, so the changes below apply to an expected 200 alone.
            Outcome want = expected(as_route, c, remote, t, exists);
            std::optional<std::string> allow;
            if (exists && want.status == 200) {
              // Comes before the 405 case, since the layer answers a preflight itself even where
              // the route does not list OPTIONS. Of the callers only the own page sends an Origin,
              // so it gets 204 and the others 400.
              if (row.companion && std::string_view(method) == "OPTIONS") {
                // A preflight is accepted only from a page that names its origin.
                want = c.own_page ? Outcome{204, "", false} : Outcome{400, preflight_refused, false};
              } else if (!listed) {
                want = {405, "", false};
                allow = allow_of(row);
              }
            }
            EXPECT_EQ(http_status_code(res.status), want.status) << where;
            // HEAD has no body even when refused, so for it the status alone carries the answer
            // and no code is compared.
            if (std::string_view(method) == "HEAD") {
              EXPECT_EQ(res.body, "") << where;
            } else if (exists || want.status != 404) {
              EXPECT_EQ(outcome_of(res), want.body_or_code) << where;
            } else {
              EXPECT_EQ(res.body, "") << where;
            }
            if (allow) {
              EXPECT_EQ(res.header("allow").value_or("(none)"), *allow) << where;
            }
            // A valid token sent unsealed raises the counter by exactly one; a request let through
            // or refused for another reason must leave it alone.
            EXPECT_EQ(state.plain_requests->get().count - before, want.counted ? 1u : 0u) << where;
          }
        }
      }
    }
  }
}

// The role check of every sealed route takes the owner and the roles its
// gate names, and refuses every other caller in its order.
TEST(GateTable, EverySealedRouteAgainstEveryRole) {
  // Remote access stays off, so the sealed caller used below has to pass the outside test by its
  // address and Host.
  ServerState state = gate_state(false, false);
  // The role is empty for the owner and for the two bad tokens alike. valid is looked at first, so
  // the empty role of a bad token is not taken for the owner's.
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
      // TokenKind::none keeps make_request from adding a token, as the row's own is added next;
      // with two headers it would be unclear which one was judged.
      ServerRequest req =
          make_request(std::string(e.method).c_str(), concrete_path(e.pattern), kCallers[7], TokenKind::none);
      if (!k.token.empty()) req.headers.add("x-quorn-token", k.token);
      std::optional<DenyCode> want;
      // The token is judged before the role, so a wrong token gives BAD_TOKEN even on a route that
      // takes no role but the owner. The owner has no role here and is expected to pass on each
      // sealed route.
      if (!k.valid)
        want = DenyCode::BAD_TOKEN;
      else if (k.role && !e.gate.takes(*k.role))
        want = DenyCode::FORBIDDEN_ROLE;
      // Given the pattern, not the concrete path, because roles are matched against the route's
      // exact text.
      EXPECT_EQ(role_request_denied(state, req, e.pattern), want)
          << e.method << " " << e.pattern << " (" << test::route_gate_text(e.gate) << ") / " << k.what;
    }
  }
  // Without this the test would pass on a table that has no sealed route.
  EXPECT_GT(sealed, 0u);
}

// Each edge case of the gates as one literal row.
struct EdgeRow {
  const char* what;
  const char* method;
  const char* target;
  const char* peer;
  // A list of pairs, not a map: the rows with two Host or two Origin headers need the same name
  // twice, in order.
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
      {"outside to a shop page by name", "GET", "/myshop", "203.0.113.5", {{"host", "shop.example.com"}}, false, false, 403, kInsideOnly},
      {"outside to a shop page by name, remote on", "GET", "/myshop", "203.0.113.5", {{"host", "shop.example.com"}}, true, false, 200, "reached"},
      {"outside to a mascot picture ending in .gif", "GET", "/dorod-hello.gif", "203.0.113.5", {{"host", "shop.example.com"}}, false, false, 403, kInsideOnly},
      {"outside to a picture name without the mascot prefix", "GET", "/hello", "203.0.113.5", {{"host", "shop.example.com"}}, false, false, 403, kInsideOnly},
      {"outside to a picture file without the mascot prefix", "GET", "/hello.png", "203.0.113.5", {{"host", "shop.example.com"}}, false, false, 403, kInsideOnly},
      {"outside to the bare /ipfs/ prefix: public, no route", "GET", "/ipfs/", "203.0.113.5", {{"host", "shop.example.com"}}, false, false, 404, ""},
      {"/a/b: no pattern, past both gates", "GET", "/a/b", "192.168.0.20", {{"host", "192.168.0.12"}}, false, false, 404, ""},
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
      {"longer than /api/scan/sealed: protected though no route holds it", "POST", "/api/scan/sealedx", "192.168.0.20", {{"host", "192.168.0.12"}}, false, false, 401, "BAD_TOKEN"},
      {"/api/scan/ itself: protected though no route holds it", "GET", "/api/scan/", "192.168.0.20", {{"host", "192.168.0.12"}}, false, false, 401, "BAD_TOKEN"},
      {"an admin path no route holds", "GET", "/api/admin/nothing", "192.168.0.20", {{"host", "192.168.0.12"}}, false, false, 401, "BAD_TOKEN"},
      {"an admin path no route holds, sealed", "GET", "/api/admin/nothing", "192.168.0.20", {{"host", "192.168.0.12"}}, false, true, 404, ""},
      {"a token on a path no route holds", "GET", "/api/scan/", "192.168.0.20", {{"host", "192.168.0.12"}, {"x-quorn-token", kOwner}}, false, false, 403, "SEAL_REQUIRED"},
      {"a captured segment of an owner route", "GET", "/move/abc", "192.168.0.20", {{"host", "192.168.0.12"}}, false, false, 200, "reached"},
      {"a sealed route's path with a trailing slash: no route, protected", "GET", "/api/admin/orders/", "192.168.0.20", {{"host", "192.168.0.12"}}, false, false, 401, "BAD_TOKEN"},
      {"a target without its leading slash is routed nowhere", "POST", "lan/push", "192.168.0.20", {{"host", "kiosk.local"}}, false, false, 404, ""},
      {"nor is an admin path without it", "GET", "api/admin/states", "192.168.0.20", {{"host", "192.168.0.12"}}, false, true, 404, ""},
      {"publish from the Wi-Fi", "POST", "/api/nostr/publish", "192.168.0.20", {{"host", "192.168.0.12"}}, false, false, 401, "BAD_TOKEN"},
      {"GET publish from the own page", "GET", "/api/nostr/publish", "127.0.0.1", {{"host", "127.0.0.1:8790"}, {"origin", "http://127.0.0.1:8790"}}, false, false, 401, "BAD_TOKEN"},
      {"publish from the own page, localhost", "POST", "/api/nostr/publish", "127.0.0.1", {{"host", "localhost:8790"}, {"origin", "http://localhost:8790"}}, false, false, 200, "reached local"},
      {"publish from the own page, same-site fetch", "POST", "/api/nostr/publish", "127.0.0.1", {{"host", "localhost:8790"}, {"origin", "http://localhost:8790"}, {"sec-fetch-site", "same-site"}}, false, false, 401, "BAD_TOKEN"},
      {"publish, two Origin headers", "POST", "/api/nostr/publish", "127.0.0.1", {{"host", "localhost:8790"}, {"origin", "http://localhost:8790"}, {"origin", "http://localhost:8790"}}, false, false, 401, "BAD_TOKEN"},
      {"publish, Via header", "POST", "/api/nostr/publish", "127.0.0.1", {{"host", "localhost:8790"}, {"origin", "http://localhost:8790"}, {"via", "1.1 proxy"}}, false, false, 401, "BAD_TOKEN"},
      {"publish through the tunnel, cf-connecting-ip", "POST", "/api/nostr/publish", "127.0.0.1", {{"host", "127.0.0.1:8790"}, {"origin", "http://127.0.0.1:8790"}, {"cf-connecting-ip", "203.0.113.9"}}, false, false, 401, "BAD_TOKEN"},
      {"publish through the tunnel, cf-ray alone", "POST", "/api/nostr/publish", "127.0.0.1", {{"host", "127.0.0.1:8790"}, {"origin", "http://127.0.0.1:8790"}, {"cf-ray", "8a1b2c3d4e5f6071-ICN"}}, false, false, 401, "BAD_TOKEN"},
      {"publish through the tunnel, cdn-loop alone", "POST", "/api/nostr/publish", "127.0.0.1", {{"host", "localhost:8790"}, {"origin", "http://localhost:8790"}, {"cdn-loop", "cloudflare"}}, false, false, 401, "BAD_TOKEN"},
      {"publish, Host with another port", "POST", "/api/nostr/publish", "127.0.0.1", {{"host", "127.0.0.1:8791"}, {"origin", "http://127.0.0.1:8791"}}, false, false, 401, "BAD_TOKEN"},
      {"publish, upper-case Host", "POST", "/api/nostr/publish", "127.0.0.1", {{"host", "LOCALHOST:8790"}, {"origin", "http://LOCALHOST:8790"}}, false, false, 401, "BAD_TOKEN"},
      {"publish, Host from a phone", "POST", "/api/nostr/publish", "192.168.0.20", {{"host", "127.0.0.1:8790"}, {"origin", "http://127.0.0.1:8790"}}, false, false, 401, "BAD_TOKEN"},
      {"publish, IPv4-mapped loopback peer", "POST", "/api/nostr/publish", "::ffff:127.0.0.1", {{"host", "127.0.0.1:8790"}, {"origin", "http://127.0.0.1:8790"}}, false, false, 401, "BAD_TOKEN"},
      {"publish, IPv6 loopback peer", "POST", "/api/nostr/publish", "::1", {{"host", "[::1]:8790"}, {"origin", "http://[::1]:8790"}}, false, false, 200, "reached local"},
  };
  // clang-format on
  for (const auto& row : rows) {
    // Each row gets a state and router of its own, so that it depends on no other row's switch or
    // counter.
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

// The inner request has a loopback peer and a local Host and would pass as this computer's own.
// Only outer_forwarded tells that it came in by the tunnel, and the two halves of the test differ
// in nothing else.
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
  // Refused although sealed: the outside test comes before the seal is looked at.
  EXPECT_EQ(serve_in_process(router, inner).status, HttpStatus::forbidden);
  inner.marks.outer_forwarded = false;
  EXPECT_EQ(serve_in_process(router, inner).status, HttpStatus::ok);
}

// The two refusals from outside share one caller and differ in the path, which decides between
// JSON and text. Neither sends a token, so both leave the counter at zero for the last part.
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

  // Holds the clock at 1'700'000'000 seconds, given in milliseconds, with the expiry 100 seconds
  // later. The staff token is therefore still valid and the unsealed request is counted.
  set_test_clock_ms(1'700'000'000'000);
  state.expires_at->set(1'700'000'100);
  ServerRequest sealed_less;
  sealed_less.method = "GET";
  sealed_less.target = "/api/admin/orders";
  sealed_less.headers.add("host", "192.168.0.12");
  sealed_less.headers.add("x-quorn-token", kStaff);
  sealed_less.peer = PeerAddress{"192.168.0.20", 1};
  r = serve_in_process(router, sealed_less);
  // The test clock outlives the test if it is left set, so it is released right after the request,
  // whatever the checks then find.
  clear_test_clock();
  EXPECT_EQ(r.status, HttpStatus::forbidden);
  EXPECT_EQ(r.body,
            R"({"error":"암호화된 연결이 필요합니다. Quillstone 폰 앱에서 이 컴퓨터의 새 연결 QR을 찍어 주세요. 브라우저에서는 HTTPS 또는 이 컴퓨터의 127.0.0.1 주소를 사용하세요.","code":"SEAL_REQUIRED"})");
  // The two requests refused from outside were not counted, only the valid token sent unsealed.
  // The time below is kept in seconds, so the clock's milliseconds appear divided by 1000.
  EXPECT_EQ(state.plain_requests->get().count, 1u);
  EXPECT_EQ(state.plain_requests->get().last_at, 1'700'000'000);
}

TEST(GateTable, LanPathsAbsentWithoutTheLanSync) {
  ServerState state = gate_state(false, false);
  // The empty last argument builds a server without the LAN sync. The caller below would pass the
  // LAN gate, so 404 and not 403 shows that the path is not there at all.
  Router router = build_router_with(state, recording_handlers(), {}, {});
  ServerRequest req;
  req.method = "POST";
  req.target = "/lan/hello";
  req.headers.add("host", "kiosk.local");
  req.peer = PeerAddress{"192.168.0.9", 1};
  EXPECT_EQ(serve_in_process(router, req).status, HttpStatus::not_found);
  std::set<std::string_view> paths, lan_paths;
  // The sets hold each pattern once, where the table has an entry for each method: a path with GET
  // and POST is one path but two handlers. That is why path_count is held against the sets and
  // handler_count against the table.
  for (const RouteEntry& e : route_table()) (e.group == RouteGroup::lan ? lan_paths : paths).insert(e.pattern);
  // Without a LAN route the two path counts would be equal and the difference untested.
  ASSERT_FALSE(lan_paths.empty());
  EXPECT_EQ(router.path_count(), paths.size());
  EXPECT_EQ(gate_router(state).path_count(), paths.size() + lan_paths.size());
  EXPECT_EQ(gate_router(state).handler_count(), route_table().size());
}

TEST(GateTable, UnregisteredHandlersAnswer501Empty) {
  ServerState state = gate_state(false, false);
  // The routes are there but have no handlers: a known path answers 501 with an empty body, so it
  // can be told from the 404 of an unknown one.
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
  // Records what reaches the layer, answers OPTIONS without calling next, and passes the rest on.
  // A request missing from seen was not given to the layer.
  HttpLayer cors = [&seen](ServerRequest& r, const HttpNext& next) {
    seen.push_back(r.method + " " + std::string(r.path()));
    if (r.method == "OPTIONS") return ServerResponse::empty(HttpStatus::no_content);
    return next(r);
  };
  RouteHandlers handlers = recording_handlers();
  // Set after the recording handlers, so this one takes the recording one's place. It has to read
  // the body, because the size limit is observed through read_body: a failed read becomes 413.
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
  // This peer and Host pass the gates for ordinary and LAN paths alike, so one sender serves the
  // three limits.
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
  // This path is not the companion layer's, so the router answers, and it has no OPTIONS for the
  // path.
  EXPECT_EQ(send("OPTIONS", "/api/shop", 0), HttpStatus::method_not_allowed);
  // Each limit is tried at its last accepted size and with one byte more: 210,000 bytes for the
  // chain's send, 131,072 (128 KiB) for the device sync, and 2,097,152 (2 MiB) for the order.
  EXPECT_EQ(send("POST", "/api/chain/send", 210'000), HttpStatus::ok);
  EXPECT_EQ(send("POST", "/api/chain/send", 210'001), HttpStatus::payload_too_large);
  EXPECT_EQ(send("POST", "/lan/push", 131'072), HttpStatus::ok);
  EXPECT_EQ(send("POST", "/lan/push", 131'073), HttpStatus::payload_too_large);
  EXPECT_EQ(send("POST", "/api/order", 2'097'152), HttpStatus::ok);
  EXPECT_EQ(send("POST", "/api/order", 2'097'153), HttpStatus::payload_too_large);
  // The refused send of 210,001 bytes is listed too, so the layer runs before the handler's read
  // fails. The order, the LAN push and OPTIONS /api/shop are absent, since the layer is not put on
  // those paths.
  EXPECT_EQ(seen, (std::vector<std::string>{"OPTIONS /api/chain/history", "POST /api/chain/send",
                                            "POST /api/chain/send"}));
}

// The gates' router served on a socket of this computer's; each request
// goes on a connection of its own from the source address given.
class GateServer {
 public:
  // Port 0 lets the system choose a free one. The port is read before the listener is moved into
  // the server, because l may no longer know it afterwards.
  GateServer() {
    HttpListener l = HttpListener::bind("127.0.0.1", 0);
    EXPECT_TRUE(l.ok());
    port_ = l.port();
    server_ = HttpServer::serve(std::move(l), std::make_shared<Router>(gate_router(state)));
  }
  // Ends the serving before the members are destroyed; a null server is skipped.
  ~GateServer() {
    if (server_) server_->stop();
  }
  // The connection is made from the given source, so the server sees that address as the peer.
  // Nothing comes back when the connection fails. The extra text holds whole header lines, each
  // with its own line end.
  std::optional<test::RawAnswer> ask(const char* source, const char* method, const char* target, const char* host,
                                     const char* extra) {
    test::RawHttpClient c(port_, source);
    if (!c.connected()) return std::nullopt;
    c.send(test::raw_request(method, target, host, extra));
    // An answer to HEAD may give a length but sends no body, so the reader is told not to wait for
    // one.
    return c.read_answer(std::string_view(method) == "HEAD");
  }
  // Public so that a test can switch remote access while the server runs. Its initializer runs
  // before the constructor's body, which builds the router from it.
  ServerState state = gate_state(false, false);

 private:
  uint16_t port_ = 0;
  std::shared_ptr<HttpServer> server_;
};

// Over real sockets the peer is what accept() saw, whatever the headers say.
TEST(GateTable, RealSocketRowsTakeThePeerFromAccept) {
  GateServer server;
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
    std::string_view target = row.target;
    // The method follows from the target's prefix: /lan/hello is asked with POST and the other
    // rows with GET.
    const char* method = target.rfind("/lan/", 0) == 0 ? "POST" : "GET";
    auto a = server.ask(row.source, method, row.target, row.host, row.extra);
    ASSERT_TRUE(a) << row.target;
    EXPECT_EQ(a->status, row.status) << row.source << " " << row.target << " " << row.extra;
  }
}

// The gates' cases through the server, each from outside (a public Host),
// the Wi-Fi (a private Host) and the tunnel (cf-connecting-ip from this
// computer), each spelling of the target: what a connection routes and what
// the gates judge is a path, or the request is answered 400 there.
TEST(GateTable, TheGatesCasesThroughTheServer) {
  GateServer server;
  struct From {
    const char* name;
    const char* source;
    const char* host;
    const char* extra;
  };
  // The source is the same as the Wi-Fi's and there is no forwarding header: the public Host alone
  // puts this caller outside.
  const From outside{"outside", "127.0.0.2", "shop.example.com", ""};
  const From wifi{"Wi-Fi", "127.0.0.2", "192.168.0.12:8790", ""};
  const From wifi_evil_host{"Wi-Fi naming another Host", "127.0.0.2", "evil.example.com", ""};
  const From lan_device{"LAN device", "127.0.0.2", "kiosk.local", ""};
  const From tunnel{"tunnel", "127.0.0.1", "shop.example.com", "cf-connecting-ip: 198.51.100.7\r\n"};
  struct Row {
    const From& from;
    const char* method;
    const char* target;
    bool remote;
    int status;
    std::string outcome;
  };
  // clang-format off
  const Row rows[] = {
      // Outside: the rules' public list and its two prefix rules.
      {outside, "GET", "/myshop", false, 403, kInsideOnly},
      {tunnel, "GET", "/myshop", false, 403, kInsideOnly},
      {outside, "GET", "/dorod-hello.gif", false, 403, kInsideOnly},
      {tunnel, "GET", "/dorod-hello.gif", false, 403, kInsideOnly},
      {outside, "GET", "/hello", false, 403, kInsideOnly},
      {tunnel, "GET", "/hello", false, 403, kInsideOnly},
      {outside, "GET", "/hello.png", false, 403, kInsideOnly},
      {tunnel, "GET", "/hello.png", false, 403, kInsideOnly},
      {outside, "GET", "/dorod-hello.webp", false, 200, "reached"},
      {tunnel, "GET", "/dorod-hello.png", false, 200, "reached"},
      {outside, "GET", "/ipfs/", false, 404, ""},
      {tunnel, "GET", "/ipfs/", false, 404, ""},
      {tunnel, "GET", "/ipfs/QmHash/a.png", false, 200, "reached"},
      {wifi, "GET", "/hello", false, 200, "reached"},
      // On the Wi-Fi, unsealed: the protected paths, with a route or none.
      {wifi, "GET", "/api/scan/", false, 401, "BAD_TOKEN"},
      {wifi, "GET", "/api/admin/nothing", false, 401, "BAD_TOKEN"},
      {wifi, "POST", "/api/scan/sealedx", false, 401, "BAD_TOKEN"},
      {wifi, "GET", "/api/admin/states", false, 401, "BAD_TOKEN"},
      {wifi, "POST", "/api/scan/sealed", false, 200, "reached"},
      {wifi, "GET", "/a/b", false, 404, ""},
      {wifi, "GET", "/myshop", false, 200, "reached"},
      {wifi, "GET", "/dorod-hello.gif", false, 200, "reached"},
      // The same from outside: the shop-network gate first, then the same.
      {tunnel, "GET", "/api/scan/", false, 401, "REMOTE_OFF"},
      {tunnel, "GET", "/api/scan/", true, 401, "BAD_TOKEN"},
      {outside, "GET", "/api/admin/nothing", true, 401, "BAD_TOKEN"},
      {outside, "POST", "/api/scan/sealedx", true, 401, "BAD_TOKEN"},
      {tunnel, "GET", "/a/b", false, 403, kInsideOnly},
      {tunnel, "GET", "/a/b", true, 404, ""},
      {outside, "GET", "/myshop", true, 200, "reached"},
      // A target that is not a path, with remote access on.
      {tunnel, "POST", "lan/push", true, 400, ""},
      {outside, "POST", "lan/push", true, 400, ""},
      {wifi_evil_host, "POST", "lan/push", true, 400, ""},
      {wifi, "POST", "lan/pull", true, 400, ""},
      {wifi, "GET", "api/admin/states", true, 400, ""},
      {tunnel, "POST", "api/keepphoto", true, 400, ""},
      {wifi, "GET", "*", true, 400, ""},
      {wifi, "CONNECT", "shop.example.com:443", true, 400, ""},
      {tunnel, "POST", "/lan/push", true, 403, kInsideOnly},
      {outside, "POST", "/lan/push", true, 403, kInsideOnly},
      {wifi_evil_host, "POST", "/lan/push", true, 403, kInsideOnly},
      // The absolute form is its path; OPTIONS * is no path but is taken.
      {tunnel, "POST", "http://kiosk.local/lan/push", true, 403, kInsideOnly},
      {lan_device, "POST", "http://evil.example.com/lan/push", true, 200, "reached"},
      {wifi, "GET", "HTTP://192.168.0.12:8790/api/admin/nothing?x=1", false, 401, "BAD_TOKEN"},
      {outside, "GET", "https://shop.example.com/admin", false, 403, kInsideOnly},
      {wifi, "GET", "ftp://192.168.0.12/admin", false, 400, ""},
      {wifi, "OPTIONS", "*", false, 404, ""},
      // Every method meets the gates first, one no route knows too.
      {wifi, "HEAD", "/api/admin/status", false, 401, ""},
      {wifi, "HEAD", "/api/shop", false, 200, ""},
      {wifi, "BREW", "/api/admin/status", false, 401, "BAD_TOKEN"},
      {wifi, "DELETE", "/api/staff/refund", false, 401, "BAD_TOKEN"},
      {wifi, "BREW", "/api/shop", false, 405, ""},
      {tunnel, "PUT", "/api/admin/orders", false, 401, "REMOTE_OFF"},
  };
  // clang-format on
  for (const Row& row : rows) {
    // The server is already running, and the gates follow the switch through the state. Each row
    // sets it, so no row inherits the setting of the one before.
    server.state.remote_admin->set(row.remote);
    const std::string where =
        std::string(row.method) + " " + row.target + " / " + row.from.name + " / remote " + (row.remote ? "on" : "off");
    auto a = server.ask(row.from.source, row.method, row.target, row.from.host, row.from.extra);
    ASSERT_TRUE(a) << where;
    EXPECT_EQ(a->status, row.status) << where;
    // The body is the outcome unless it is JSON that parses. HEAD /api/admin/status needs that
    // second condition: its 401 has no body, so there is nothing to parse and the outcome stays
    // "".
    std::string outcome = a->body;
    if (a->header("content-type").value_or("") == "application/json")
      if (auto j = json_parse(a->body)) outcome = (*j)["code"].get<std::string>();
    EXPECT_EQ(outcome, row.outcome) << where;
  }
}

// What a start refuses: a route outside its topic's paths, looser than its
// topic's claim or than the shop's path rules, written as the issue's planted
// declarations would be, against the program's own claims.
TEST(GateTable, LooseDeclarationsAreRefusedAtTheStart) {
  test::add_program_routes_once();
  // The program's own status route is looked up so that the cases can use its answer form. With
  // that form and its own gate it may be added; with gate::open, or with free JSON as its answer,
  // it is refused.
  const std::optional<RouteEntry> status = []() -> std::optional<RouteEntry> {
    for (const RouteEntry& e : route_table())
      if (e.pattern == "/api/admin/status") return e;
    return std::nullopt;
  }();
  ASSERT_TRUE(status);
  struct Case {
    const char* what;
    // The entry's last field, the file that declares the route, picks the topic whose claims
    // apply: src/refunds/ means refunds and src/talk/ means talk, also with a longer path in
    // front. The file under tests/ meets the path rules only.
    RouteEntry route;
    const char* refusal;  // "" when the route may be added
  };
  const AnswerForm free = answers<FreeJson>().form();
  const AnswerForm bytes = answers<RawBytes>().form();
  const RouteGate staff = gate::sealed_for(DeviceRole::staff);
  const Case cases[] = {
      {"the table's own status route", *status, ""},
      {"a refunds path open, from the refunds' routes",
       {"GET", "/api/staff/refund/planted", RouteGroup::owner, gate::open, free, "src/refunds/refund_routes.cpp"},
       "route open from outside where the shop's rules keep it inside: GET /api/staff/refund/planted"},
      {"a refunds path without a token, from the refunds' routes",
       {"GET", "/api/staff/refund/planted", RouteGroup::owner, gate::shop, free, "src/refunds/refund_routes.cpp"},
       "route without a sealed request where the shop's rules ask one"},
      {"a refunds path sealed, from the refunds' routes",
       {"GET", "/api/staff/refund/planted", RouteGroup::owner, staff, free, "/work/x/src/refunds/refund_routes.cpp"},
       ""},
      {"a refunds path for the scanner too",
       {"GET", "/api/staff/refund/planted", RouteGroup::owner, gate::sealed_for(DeviceRole::staff, DeviceRole::scanner),
        free, "src/refunds/refund_routes.cpp"},
       "route looser than its topic's claim /api/staff/refund: GET /api/staff/refund/planted"},
      {"a refunds path from the talk rooms' commands",
       {"POST", "/api/staff/refund/planted", RouteGroup::owner, staff, free, "src/talk/talk_commands.cpp"},
       "route outside the paths its topic talk claims (refunds's): POST /api/staff/refund/planted"},
      {"a talk path no topic claims",
       {"GET", "/api/talk-extra", RouteGroup::main, gate::shop, free, "src/talk/talk_commands.cpp"},
       "route outside the paths its topic talk claims (phone_pages's): GET /api/talk-extra"},
      {"the owner's status answering JSON of no shape",
       {"GET", "/api/admin/status", RouteGroup::owner, gate::sealed, free, "src/shop_server/core_routes.cpp"},
       "route answering looser than its topic's claim /api/admin/status: GET /api/admin/status"},
      {"the owner's status from outside",
       {"GET", "/api/admin/status", RouteGroup::owner, gate::open, status->answer, "src/shop_server/core_routes.cpp"},
       "route open from outside where the shop's rules keep it inside: GET /api/admin/status"},
      {"a shop page by name for the owner's phone only",
       {"GET", "/{name}", RouteGroup::main, gate::sealed, bytes, "src/phone_pages/phone_routes.cpp"},
       ""},
      {"the own page's exception elsewhere",
       {"POST", "/api/nostr/query", RouteGroup::main, gate::open_sealed_or_own_page, free,
        "src/nostr/nostr_routes.cpp"},
       "route taking the own page where the shop's rules do not: POST /api/nostr/query"},
      {"a LAN path in the main group",
       {"POST", "/lan/extra", RouteGroup::main, gate::shop, free, "src/lan_sync/lan_routes.cpp"},
       "device sync path outside the LAN group: POST /lan/extra"},
      {"a LAN route elsewhere",
       {"POST", "/api/lan-extra", RouteGroup::lan, gate::shop, free, "src/lan_sync/lan_routes.cpp"},
       "LAN route outside the device sync's paths: POST /api/lan-extra"},
      {"a page route whose capture takes a path under the refunds' claim",
       {"GET", "/api/staff/{part}/history", RouteGroup::owner, gate::sealed, bytes, "src/phone_pages/phone_routes.cpp"},
       "route whose pattern reaches under refunds's /api/staff/refund: GET /api/staff/{part}/history"},
      {"a page route whose capture takes a path under any one-segment claim",
       {"GET", "/{part}/posts", RouteGroup::main, gate::shop, bytes, "src/phone_pages/phone_routes.cpp"},
       "route whose pattern reaches under "},
      {"a page route whose capture takes no path under another's claim",
       {"GET", "/api/rooms/{room}/posts", RouteGroup::main, gate::shop, bytes, "src/phone_pages/phone_routes.cpp"},
       ""},
      {"a test's route: the path rules only",
       {"GET", "/planted/open", RouteGroup::main, gate::open, free, "tests/shop_server/x_test.cpp"},
       "route open from outside where the shop's rules keep it inside: GET /planted/open"},
  };
  for (const Case& c : cases) {
    const std::string refused = route_refusal_for_tests(c.route);
    // An empty refusal is compared for equality, because starts_with("") holds for any string and
    // the case would pass on a refusal too. The other cases need give only the start of the text,
    // so one of them leaves out which claim was met.
    if (std::string_view(c.refusal).empty())
      EXPECT_EQ(refused, "") << c.what;
    else
      EXPECT_TRUE(refused.starts_with(c.refusal)) << c.what << ": " << refused;
  }
  // A topic cannot claim another's paths: the same, nor a path under them
  // (the nearer claim would own its routes), nor paths over them, nor a
  // pattern whose capture takes a path under them (its route would answer
  // there), whichever topic's hook runs first.
  const std::pair<const char*, const char*> claims[] = {
      {"/api/staff/refund", "paths /api/staff/refund claimed by  and refunds"},
      {"/api/staff/refund/history", "paths /api/staff/refund/history claimed by  under refunds's /api/staff/refund"},
      {"/api/staff/refund/{id}", "paths /api/staff/refund/{id} claimed by  under refunds's /api/staff/refund"},
      {"/api/staff", "paths /api/staff claimed by  over "},
      {"/api/staff/{part}/history",
       "paths /api/staff/{part}/history claimed by  reach under refunds's /api/staff/refund"},
      {"/api/{area}/refund/limits", "paths /api/{area}/refund/limits claimed by  reach under "},
      {"/api/staff/{*rest}", "paths /api/staff/{*rest} claimed by  reach under refunds's /api/staff/refund"},
  };
  for (const auto& [paths, refusal] : claims) {
    try {
      // Gate and answer width stay the same throughout, so the paths alone decide the refusal.
      // Getting past this call means that the claim was taken, and the next line fails the test.
      claim_routes({{paths, staff, AnswerWidth::free_json}});
      ADD_FAILURE() << "a claim of the refunds' paths was taken: " << paths;
    } catch (const std::logic_error& e) {
      // The gap in "claimed by  and" is where the claiming topic's name would stand; it is empty
      // for a claim made from here. Two of the texts stop early, before the topic and path that
      // were met.
      EXPECT_TRUE(std::string_view(e.what()).starts_with(refusal)) << e.what();
    }
  }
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
    // The client's own spelling is kept and only the spaces around it go. Without a usable address
    // the answer is the word "forwarded", so such clients are counted together and not as this
    // computer.
    EXPECT_EQ(forwarded_client_address(req), c.forwarded) << c.what;
    EXPECT_EQ(request_client_address(req), c.counted) << c.what;
  }
}

}  // namespace
}  // namespace qs::shop_server
