#include "shop_server/routes.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "shop_server/gates.h"

namespace qs::shop_server {

namespace {

using G = RouteGroup;

// The server's own routes and those of the topics that have not moved to
// their descriptor's route hook; the rest arrive through `add_route`.
const std::vector<RouteEntry> kRoutes = {
    // Companion sub-router: its seven GET routes, then the two added here.
    {"GET", "/api/network", G::companion},
    {"GET", "/api/capabilities", G::companion},
    {"GET", "/api/chain/history", G::companion},
    {"GET", "/api/chain/coins", G::companion},
    {"GET", "/api/chain/coin", G::companion},
    {"GET", "/api/chain/transaction", G::companion},
    {"GET", "/api/chain/asset", G::companion},
    {"GET", "/api/chain/address", G::companion},
    {"POST", "/api/chain/send", G::companion},
    // Main group.
    {"GET", "/", G::main},
    {"GET", "/ipfs/{*path}", G::main},
    {"POST", "/api/keepphoto", G::main},
    {"GET", "/buy", G::main},
    {"GET", "/wallet", G::main},
    {"GET", "/legacy-wallet", G::main},
    {"GET", "/wallet-integrity.js", G::main},
    {"GET", "/wallet-integrity.json", G::main},
    {"GET", "/wallet.bundle.js", G::main},
    {"GET", "/shop-seal.bundle.js", G::main},
    {"GET", "/api/shop", G::main},
    {"GET", "/api/qr", G::main},
    {"GET", "/i18n.js", G::main},
    {"GET", "/tavik.js", G::main},
    {"GET", "/help.js", G::main},
    {"GET", "/report.js", G::main},
    {"GET", "/shops.bundle.js", G::main},
    {"GET", "/tabs.js", G::main},
    {"GET", "/wallet-boot.js", G::main},
    {"GET", "/customer.bundle.js", G::main},
    {"GET", "/icon.svg", G::main},
    {"GET", "/favicon-32.png", G::main},
    {"GET", "/rvn-icon-192.png", G::main},
    {"GET", "/manifest.json", G::main},
    {"GET", "/api/ai-status", G::main},
    {"GET", "/{name}", G::main},
    {"GET", "/shops", G::main},
    {"GET", "/api/ipfs-kind", G::main},
    {"GET", "/api/shop-profile", G::main},
    {"GET", "/api/directions", G::main},
    {"GET", "/api/check-address", G::main},
    {"GET", "/api/relay", G::main},
    {"GET", "/api/shop-history", G::main},
    {"GET", "/api/shops", G::main},
    {"GET", "/api/chain/shops", G::main},
    {"POST", "/api/ask", G::main},
    {"POST", "/api/owner-ask", G::main},
    {"POST", "/api/nostr/publish", G::main},
    {"POST", "/api/nostr/query", G::main},
    {"GET", "/api/notices", G::main},
    {"GET", "/api/pins", G::main},
    {"POST", "/api/bug-reports", G::main},
    // Owner, staff and scanner group.
    {"GET", "/admin", G::owner},
    {"GET", "/staff", G::owner},
    {"GET", "/scan", G::owner},
    {"GET", "/move/{code}", G::owner},
    {"GET", "/api/admin/orders", G::owner},
    {"GET", "/api/admin/shop", G::owner},
    {"POST", "/api/admin/publish", G::owner},
    {"GET", "/api/admin/assets", G::owner},
    {"POST", "/api/admin/issue", G::owner},
    {"POST", "/api/admin/state", G::owner},
    {"GET", "/api/admin/states", G::owner},
    {"GET", "/api/admin/machine", G::owner},
    {"POST", "/api/admin/backup", G::owner},
    {"POST", "/api/staff/refund", G::owner},
    {"POST", "/api/scan/check", G::owner},
    {"POST", "/api/scan/in", G::owner},
    {"POST", "/api/scan/member", G::owner},
    {"GET", "/api/scan/member-info", G::owner},
    {"POST", "/api/scan/member-memo", G::owner},
    {"GET", "/api/scan/member-policy", G::owner},
    {"POST", "/api/scan/member-groups", G::owner},
    {"GET", "/api/scan/member-search", G::owner},
    {"POST", "/api/scan/sealed", G::owner},
    {"GET", "/api/admin/status", G::owner},
    {"POST", "/api/admin/machine/start", G::owner},
    {"POST", "/api/admin/ai", G::owner},
    {"GET", "/api/staff/refund/limits", G::owner},
    // LAN sub-router, when the LAN sync provides it.
    {"POST", "/lan/push", G::lan},
    {"POST", "/lan/pull", G::lan},
    {"POST", "/lan/latest", G::lan},
    {"POST", "/lan/hello", G::lan},
    {"POST", "/lan/grant", G::lan},
};

std::string handler_key(std::string_view method, std::string_view pattern) {
  std::string key(method);
  key += ' ';
  key += pattern;
  return key;
}

std::mutex g_routes_mu;
RouteHandlers g_handlers;
// Entries added by subsystems, each with its own copy of its texts.
struct AddedRoute {
  std::string method;
  std::string pattern;
  RouteGroup group;
};
std::deque<AddedRoute> g_added;
HttpLayer g_companion_cors;
LanRouterMaker g_lan_router;

HttpLayer body_limit_layer(size_t limit) {
  return [limit](ServerRequest& req, const HttpNext& next) {
    req.body_limit = limit;
    return next(req);
  };
}

std::vector<RouteEntry> table_locked() {
  std::vector<RouteEntry> out = kRoutes;
  // The LAN entries stay last.
  auto lan = std::find_if(out.begin(), out.end(), [](const RouteEntry& e) { return e.group == RouteGroup::lan; });
  std::vector<RouteEntry> added;
  for (const AddedRoute& a : g_added) added.push_back({a.method, a.pattern, a.group});
  out.insert(lan, added.begin(), added.end());
  return out;
}

void add_routes(Router& router, const std::vector<RouteEntry>& table, RouteGroup group, const ServerState& state,
                const RouteHandlers& handlers) {
  for (const auto& e : table) {
    if (e.group != group) continue;
    HttpHandler h;
    if (const RouteHandler* found = handlers.find(e.method, e.pattern)) {
      h = [state, handler = *found](ServerRequest& req) { return handler(state, req); };
    } else {
      h = [](ServerRequest&) { return ServerResponse::empty(501); };
    }
    router.route(e.method, e.pattern, std::move(h));
  }
}

}  // namespace

std::vector<RouteEntry> route_table() {
  std::lock_guard lock(g_routes_mu);
  return table_locked();
}

void add_route(RouteGroup group, std::string_view method, std::string_view pattern, RouteHandler handler) {
  std::lock_guard lock(g_routes_mu);
  const bool known = std::any_of(g_added.begin(), g_added.end(),
                                 [&](const AddedRoute& a) { return a.method == method && a.pattern == pattern; });
  if (!known) g_added.push_back({std::string(method), std::string(pattern), group});
  g_handlers.set(method, pattern, std::move(handler));
}

void RouteHandlers::set(std::string_view method, std::string_view pattern, RouteHandler handler) {
  std::string key = handler_key(method, pattern);
  for (auto& [k, h] : entries_) {
    if (k == key) {
      h = std::move(handler);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(handler));
}

const RouteHandler* RouteHandlers::find(std::string_view method, std::string_view pattern) const {
  std::string key = handler_key(method, pattern);
  for (const auto& [k, h] : entries_)
    if (k == key) return &h;
  return nullptr;
}

void register_route_handler(std::string_view method, std::string_view pattern, RouteHandler handler) {
  std::lock_guard lock(g_routes_mu);
  g_handlers.set(method, pattern, std::move(handler));
}

RouteHandlers registered_route_handlers() {
  std::lock_guard lock(g_routes_mu);
  return g_handlers;
}

void set_companion_cors(HttpLayer layer) {
  std::lock_guard lock(g_routes_mu);
  g_companion_cors = std::move(layer);
}

void set_lan_router(LanRouterMaker maker) {
  std::lock_guard lock(g_routes_mu);
  g_lan_router = std::move(maker);
}

Router build_router(const ServerState& state) {
  RouteHandlers handlers;
  HttpLayer cors;
  LanRouterMaker lan;
  {
    std::lock_guard lock(g_routes_mu);
    handlers = g_handlers;
    cors = g_companion_cors;
    lan = g_lan_router;
  }
  return build_router_with(state, handlers, cors, lan);
}

Router build_router_with(const ServerState& state, const RouteHandlers& handlers, const HttpLayer& companion_cors,
                         const LanRouterMaker& lan_router) {
  const std::vector<RouteEntry> table = route_table();
  Router companion;
  add_routes(companion, table, RouteGroup::companion, state, handlers);
  companion.layer(body_limit_layer(kCompanionBodyLimit));
  if (companion_cors) companion.layer(companion_cors);

  Router main;
  main.merge(std::move(companion));
  add_routes(main, table, RouteGroup::main, state, handlers);

  Router owner;
  add_routes(owner, table, RouteGroup::owner, state, handlers);
  if (lan_router) {
    if (std::optional<Router> lan = lan_router(state)) {
      lan->layer(body_limit_layer(kLanBodyLimit));
      owner.merge(std::move(*lan));
    }
  }
  main.merge(std::move(owner));

  main.layer(token_gate(state));
  main.layer(shop_lan_gate(state));
  return main;
}

}  // namespace qs::shop_server
