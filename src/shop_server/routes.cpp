#include "shop_server/routes.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "commands/registry.h"
#include "shop_server/gates.h"

namespace qs::shop_server {

namespace {

std::string handler_key(std::string_view method, std::string_view pattern) {
  std::string key(method);
  key += ' ';
  key += pattern;
  return key;
}

std::mutex g_routes_mu;
RouteHandlers g_handlers;
// Every route, in the order added, each with its own copy of its texts.
struct AddedRoute {
  std::string method;
  std::string pattern;
  RouteGroup group;
  RouteGate gate;
  AnswerForm answer;
  std::string file;
};
std::deque<AddedRoute> g_added;
HttpLayer g_companion_cors;
LanPresence g_lan_present;
bool g_routes_closed = false;

HttpLayer body_limit_layer(size_t limit) {
  return [limit](ServerRequest& req, const HttpNext& next) {
    req.body_limit = limit;
    return next(req);
  };
}

std::vector<RouteEntry> table_locked() {
  std::vector<RouteEntry> out;
  for (const AddedRoute& a : g_added) out.push_back({a.method, a.pattern, a.group, a.gate, a.answer, a.file});
  // The LAN entries stay last.
  std::stable_partition(out.begin(), out.end(), [](const RouteEntry& e) { return e.group != RouteGroup::lan; });
  return out;
}

void add_routes(Router& router, const std::vector<RouteEntry>& table, RouteGroup group, const ServerState& state,
                const RouteHandlers& handlers) {
  for (const auto& e : table) {
    if (e.group != group) continue;
    HttpHandler h;
    if (const RouteHandler* found = handlers.find(e.method, e.pattern); found && *found) {
      h = [state, handler = *found](ServerRequest& req) { return handler(state, req); };
    } else {
      h = [](ServerRequest&) { return ServerResponse::empty(HttpStatus::not_implemented); };
    }
    router.route(e.method, e.pattern, std::move(h));
  }
}

// How well a pattern matches a path, segment by segment: a literal segment
// ranks above "{name}", which ranks above a final "{*rest}"; nothing when it
// does not match. Higher is better, compared in order.
std::optional<std::vector<int>> match_rank(std::string_view pattern, std::string_view path) {
  if (pattern.empty() || path.empty() || pattern.front() != '/' || path.front() != '/') return std::nullopt;
  pattern.remove_prefix(1);
  path.remove_prefix(1);
  std::vector<int> rank;
  while (true) {
    const size_t pe = pattern.find('/');
    const std::string_view part = pattern.substr(0, pe);
    if (part.starts_with("{*") && part.ends_with("}")) {
      if (path.empty()) return std::nullopt;
      rank.push_back(0);
      return rank;
    }
    const size_t se = path.find('/');
    const std::string_view segment = path.substr(0, se);
    if (part.starts_with("{") && part.ends_with("}")) {
      if (segment.empty()) return std::nullopt;
      rank.push_back(1);
    } else {
      if (part != segment) return std::nullopt;
      rank.push_back(2);
    }
    if (pe == std::string_view::npos || se == std::string_view::npos) {
      if (pe == std::string_view::npos && se == std::string_view::npos) return rank;
      return std::nullopt;
    }
    pattern.remove_prefix(pe + 1);
    path.remove_prefix(se + 1);
  }
}

// Where a route's answer departs from its declaration, with the registry's
// check: a success's JSON body is read as a written value, any other body
// as bytes.
std::string route_answer_fault(const ServerResponse& response, const AnswerForm& form) {
  if (!http_status_success(response.status)) return {};
  InvokeAnswer answer;
  const std::optional<std::string_view> type = response.header("content-type");
  if (response.websocket || response.streamed || !type || !type->starts_with("application/json")) {
    answer.kind = InvokeAnswer::Kind::bytes;
  } else {
    answer.kind = InvokeAnswer::Kind::written;
    answer.text = response.body;
  }
  return answer_fault(answer, form);
}

RouteHandler checked_route(std::string what, AnswerForm form, RouteHandler inner) {
  if (!inner || form.kind == AnswerForm::Kind::undeclared) return inner;
  return [what = std::move(what), form, inner = std::move(inner)](const ServerState& state, ServerRequest& request) {
    ServerResponse response = inner(state, request);
    if (ShapeFaultSink sink = shape_fault_sink())
      if (std::string fault = route_answer_fault(response, form); !fault.empty()) sink("answer of " + what, fault);
    return response;
  };
}

}  // namespace

std::vector<RouteEntry> route_table() {
  std::lock_guard lock(g_routes_mu);
  return table_locked();
}

void add_route(RouteGroup group, std::string_view method, std::string_view pattern, RouteGate gate, RouteAnswer answer,
               RouteHandler handler, const EntrySource& where) {
  std::lock_guard lock(g_routes_mu);
  const std::string key = handler_key(method, pattern);
  if (g_routes_closed) throw std::logic_error("route added after the route hooks: " + key);
  for (const AddedRoute& a : g_added)
    if (a.pattern == pattern && a.method != method && a.gate != gate)
      throw std::logic_error("route with another gate than its path's " + a.method + " route: " + key);
  const auto known = std::find_if(g_added.begin(), g_added.end(),
                                  [&](const AddedRoute& a) { return a.method == method && a.pattern == pattern; });
  if (known == g_added.end()) {
    g_added.push_back(
        {std::string(method), std::string(pattern), group, gate, answer.form(), std::string(where.file())});
  } else {
    known->gate = gate;
    known->answer = answer.form();
    known->file = where.file();
  }
  g_handlers.set(method, pattern, checked_route(key, answer.form(), std::move(handler)));
}

std::optional<GateAt> route_gate_at(std::string_view path) {
  std::lock_guard lock(g_routes_mu);
  const AddedRoute* best = nullptr;
  std::vector<int> best_rank;
  for (const AddedRoute& a : g_added) {
    std::optional<std::vector<int>> rank = match_rank(a.pattern, path);
    if (rank && (!best || *rank > best_rank)) {
      best = &a;
      best_rank = std::move(*rank);
    }
  }
  if (!best) return std::nullopt;
  return GateAt{best->gate, best->group == RouteGroup::lan};
}

std::optional<RouteGate> route_gate_of(std::string_view pattern) {
  std::lock_guard lock(g_routes_mu);
  for (const AddedRoute& a : g_added)
    if (a.pattern == pattern) return a.gate;
  return std::nullopt;
}

void close_route_table() {
  std::lock_guard lock(g_routes_mu);
  g_routes_closed = true;
}

void reopen_route_table_for_tests() {
  std::lock_guard lock(g_routes_mu);
  g_routes_closed = false;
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

RouteHandlers registered_route_handlers() {
  std::lock_guard lock(g_routes_mu);
  return g_handlers;
}

void set_companion_cors(HttpLayer layer) {
  std::lock_guard lock(g_routes_mu);
  g_companion_cors = std::move(layer);
}

void set_lan_presence(LanPresence present) {
  std::lock_guard lock(g_routes_mu);
  g_lan_present = std::move(present);
}

Router build_router(const ServerState& state) {
  RouteHandlers handlers;
  HttpLayer cors;
  LanPresence lan;
  {
    std::lock_guard lock(g_routes_mu);
    handlers = g_handlers;
    cors = g_companion_cors;
    lan = g_lan_present;
  }
  return build_router_with(state, handlers, cors, lan);
}

Router build_router_with(const ServerState& state, const RouteHandlers& handlers, const HttpLayer& companion_cors,
                         const LanPresence& lan_present) {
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
  if (lan_present && lan_present(state)) {
    Router lan;
    add_routes(lan, table, RouteGroup::lan, state, handlers);
    lan.layer(body_limit_layer(kLanBodyLimit));
    owner.merge(std::move(lan));
  }
  main.merge(std::move(owner));

  main.layer(token_gate(state));
  main.layer(shop_lan_gate(state));
  return main;
}

}  // namespace qs::shop_server
