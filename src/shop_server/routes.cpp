#include "shop_server/routes.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "base/never_destroyed.h"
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
// Never destroyed: a router built on a lane may still read it as the process ends.
RouteHandlers& handlers_slot() {
  static NeverDestroyed<RouteHandlers> value;
  return *value;
}
// Every route, in the order added, each with its own copy of its texts.
struct AddedRoute {
  std::string method;
  std::string pattern;
  RouteGroup group;
  RouteGate gate;
  AnswerForm answer;
  std::string file;
};
// Never destroyed: a router built on a lane may still read it as the process ends.
std::deque<AddedRoute>& added_routes() {
  static NeverDestroyed<std::deque<AddedRoute>> value;
  return *value;
}
// Never destroyed: a router built on a lane may still read it as the process ends.
HttpLayer& companion_cors_slot() {
  static NeverDestroyed<HttpLayer> value;
  return *value;
}
// Never destroyed: a router built on a lane may still read it as the process ends.
LanPresence& lan_present_slot() {
  static NeverDestroyed<LanPresence> value;
  return *value;
}
bool g_routes_closed = false;

// A topic's claim, with its own copy of the text.
struct TopicClaim {
  std::string topic;
  std::string paths;
  RouteGate widest;
  AnswerWidth answers;
};
// Never destroyed: a router built on a lane may still read it as the process ends.
std::vector<TopicClaim>& topic_claims() {
  static NeverDestroyed<std::vector<TopicClaim>> value;
  return *value;
}

// What the closed table holds, made once at its close and never changed:
// read without a lock. A reopen (tests only) keeps the old one alive for a
// server still reading it.
struct ClosedRoutes {
  std::vector<RouteEntry> table;
  std::vector<std::pair<std::string_view, RouteGate>> by_pattern;  // sorted
  RouteHandlers handlers;
  HttpLayer companion_cors;
  LanPresence lan_present;
};
std::atomic<const ClosedRoutes*> g_closed{nullptr};
// Never destroyed: servers read the closed table without a lock until the process ends.
std::vector<std::unique_ptr<const ClosedRoutes>>& closed_tables() {
  static NeverDestroyed<std::vector<std::unique_ptr<const ClosedRoutes>>> value;
  return *value;
}

// The route's gate as the word the router gives each request it matches.
constexpr uint32_t kGateWordMark = 1u << 31;
uint32_t gate_word(const RouteGate& gate, bool lan) {
  return kGateWordMark | (lan ? 1u << 24 : 0u) | static_cast<uint32_t>(gate.outside) << 16 |
         static_cast<uint32_t>(gate.token) << 8 | gate.roles;
}

HttpLayer body_limit_layer(size_t limit) {
  return [limit](ServerRequest& req, const HttpNext& next) {
    req.body_limit = limit;
    return next(req);
  };
}

std::vector<RouteEntry> table_locked() {
  std::vector<RouteEntry> out;
  for (const AddedRoute& a : added_routes()) out.push_back({a.method, a.pattern, a.group, a.gate, a.answer, a.file});
  // The LAN entries stay last.
  std::stable_partition(out.begin(), out.end(), [](const RouteEntry& e) { return e.group != RouteGroup::lan; });
  return out;
}

void add_routes(Router& router, const std::vector<RouteEntry>& table, RouteGroup group, const ServerState& state,
                const RouteHandlers& handlers) {
  for (const auto& e : table) {
    if (e.group != group) continue;
    HttpHandler h;
    AnswersAtOnce at_once = nullptr;
    if (const RouteHandler* found = handlers.find(e.method, e.pattern); found && *found) {
      h = [state, handler = *found](ServerRequest& req) { return handler(state, req); };
      at_once = handlers.at_once(e.method, e.pattern);
    } else {
      h = [](ServerRequest&) { return ServerResponse::empty(HttpStatus::not_implemented); };
      at_once = answers_at_once_always;
    }
    router.route(e.method, e.pattern, std::move(h), gate_word(e.gate, e.group == RouteGroup::lan), at_once);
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

// The topic of a source file: its folder under src/; empty for any other
// file (a test's).
std::string source_topic(std::string_view file) {
  size_t at = file.starts_with("src/") ? 0 : file.rfind("/src/");
  if (at == std::string_view::npos) return {};
  if (file[at] == '/') ++at;
  const size_t slash = file.find('/', at + 4);
  return slash == std::string_view::npos ? std::string() : std::string(file.substr(at + 4, slash - at - 4));
}

std::vector<std::string_view> pattern_segments(std::string_view pattern) {
  std::vector<std::string_view> out;
  std::string_view rest = pattern.substr(pattern.starts_with('/') ? 1 : 0);
  for (;;) {
    const size_t slash = rest.find('/');
    out.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    rest.remove_prefix(slash + 1);
  }
}
bool captures_rest(std::string_view seg) { return seg.starts_with("{*") && seg.ends_with("}"); }
bool captures_one(std::string_view seg) { return seg.starts_with("{") && seg.ends_with("}") && !captures_rest(seg); }

// Whether a route pattern takes a concrete path (captures need a
// non-empty segment, a final rest a non-empty rest).
bool pattern_takes(std::string_view pattern, std::string_view path) {
  if (!path.starts_with('/')) return false;
  const std::vector<std::string_view> p = pattern_segments(pattern);
  std::string_view rest = path.substr(1);
  for (size_t i = 0; i < p.size(); ++i) {
    if (captures_rest(p[i])) return !rest.empty();
    const size_t slash = rest.find('/');
    const std::string_view seg = rest.substr(0, slash);
    if (captures_one(p[i]) ? seg.empty() : seg != p[i]) return false;
    const bool last = i + 1 == p.size();
    if (last != (slash == std::string_view::npos)) return false;
    rest = last ? std::string_view() : rest.substr(slash + 1);
  }
  return true;
}

// The pattern with every capture given `fill`.
std::string pattern_filled(std::string_view pattern, std::string_view fill) {
  std::string out;
  for (std::string_view seg : pattern_segments(pattern)) {
    out += '/';
    out += captures_one(seg) || captures_rest(seg) ? fill : seg;
  }
  return out;
}

// Concrete paths that stand for what a pattern takes, for the path rules:
// its captures filled, and each rule's own paths it takes.
bool some_path_of(std::string_view pattern, std::initializer_list<std::string_view> rule_paths,
                  bool (*rule)(std::string_view)) {
  for (std::string_view fill : {"x", "ipfs", "dorod-x.png"})
    if (std::string path = pattern_filled(pattern, fill); pattern_takes(pattern, path) && rule(path)) return true;
  for (std::string_view path : rule_paths)
    if (pattern_takes(pattern, path) && rule(path)) return true;
  return false;
}

bool pattern_may_be_public(std::string_view pattern) {
  if (public_path(pattern)) return true;
  return some_path_of(pattern, {"/ipfs/x", "/dorod-x.png", "/dorod-x.webp"}, public_path);
}

bool pattern_may_be_protected(std::string_view pattern) {
  if (token_protected_path(pattern)) return true;
  return some_path_of(pattern,
                      {"/api/admin/x", "/api/staff/x", "/api/scan/x", "/api/owner-ask", "/api/keepphoto", kOwnPagePath},
                      token_protected_path);
}

// Token kinds from the loosest.
int token_strictness(RouteGate::Token t) {
  switch (t) {
    case RouteGate::Token::none: return 0;
    case RouteGate::Token::sealed_or_own_page: return 1;
    case RouteGate::Token::sealed: return 2;
  }
  return 0;
}

// `gate` lets no one through whom `widest` refuses.
bool gate_within(const RouteGate& gate, const RouteGate& widest) {
  return (!gate.outside || widest.outside) && token_strictness(gate.token) >= token_strictness(widest.token) &&
         (gate.roles & ~widest.roles) == 0;
}

AnswerWidth answer_width(const AnswerForm& form) {
  switch (form.kind) {
    case AnswerForm::Kind::shaped: return AnswerWidth::records;
    case AnswerForm::Kind::free: return AnswerWidth::free_json;
    default: return AnswerWidth::bytes;
  }
}

// How closely a claim's paths cover a route pattern, segment by segment (a
// literal 2, a capture 1, a final rest 0); nothing when they do not.
std::optional<std::vector<int>> claim_rank(std::string_view paths, std::string_view pattern) {
  const std::vector<std::string_view> c = pattern_segments(paths);
  const std::vector<std::string_view> p = pattern_segments(pattern);
  std::vector<int> rank;
  for (size_t i = 0; i < c.size(); ++i) {
    if (captures_rest(c[i])) {
      if (i >= p.size()) return std::nullopt;
      rank.push_back(0);
      return rank;
    }
    if (i >= p.size()) return std::nullopt;
    if (captures_one(c[i])) {
      if (captures_rest(p[i])) return std::nullopt;
      rank.push_back(1);
    } else {
      if (c[i] != p[i]) return std::nullopt;
      rank.push_back(2);
    }
  }
  return rank;
}

// Whether claimed paths lie under another claim of whole literal segments
// ("/api/staff/refund/history" under "/api/staff/refund"): the nearer
// claim would own them, so a topic could take another's paths by claiming
// closer. A claim holding a capture ("/{name}") is a pattern every literal
// claim is nearer than, by design, and holds no prefix.
bool claim_reaches_under(std::string_view paths, std::string_view prefix) {
  const std::vector<std::string_view> c = pattern_segments(prefix);
  if (std::any_of(c.begin(), c.end(), [](std::string_view s) { return captures_one(s) || captures_rest(s); }))
    return false;
  return claim_rank(prefix, paths).has_value();
}

// Whether a pattern holding a capture takes a path strictly under a claim of
// literal segments ("/api/staff/{part}/history" takes
// "/api/staff/refund/history", under "/api/staff/refund"): the router would
// answer that path from the pattern's route, and the nearer claim's topic
// would not see it.
bool capture_reaches_under(std::string_view pattern, std::string_view literal) {
  const std::vector<std::string_view> p = pattern_segments(pattern);
  const std::vector<std::string_view> k = pattern_segments(literal);
  const auto captures = [](std::string_view s) { return captures_one(s) || captures_rest(s); };
  if (std::none_of(p.begin(), p.end(), captures) || std::any_of(k.begin(), k.end(), captures)) return false;
  for (size_t i = 0; i < k.size(); ++i) {
    if (i >= p.size()) return false;
    if (captures_rest(p[i])) return true;
    if (captures_one(p[i]) ? k[i].empty() : p[i] != k[i]) return false;
  }
  return p.size() > k.size();
}

// The claim that owns a pattern: the closest of all topics'.
const TopicClaim* owning_claim(std::string_view pattern) {
  const TopicClaim* best = nullptr;
  std::vector<int> best_rank;
  for (const TopicClaim& c : topic_claims()) {
    std::optional<std::vector<int>> rank = claim_rank(c.paths, pattern);
    if (rank && (!best || *rank > best_rank)) {
      best = &c;
      best_rank = std::move(*rank);
    }
  }
  return best;
}

std::string route_refusal_locked(const RouteEntry& e) {
  const std::string what = std::string(e.method) + " " + std::string(e.pattern);
  const bool lan = e.group == RouteGroup::lan;
  if (lan != lan_path(e.pattern))
    return (lan ? "LAN route outside the device sync's paths: " : "device sync path outside the LAN group: ") + what;
  if (e.gate.outside && !pattern_may_be_public(e.pattern))
    return "route open from outside where the shop's rules keep it inside: " + what;
  if (e.gate.token == RouteGate::Token::none && pattern_may_be_protected(e.pattern))
    return "route without a sealed request where the shop's rules ask one: " + what;
  if (e.gate.token == RouteGate::Token::sealed_or_own_page && e.pattern != kOwnPagePath)
    return "route taking the own page where the shop's rules do not: " + what;
  const std::string topic = source_topic(e.file);
  if (topic.empty()) return {};
  const TopicClaim* claim = owning_claim(e.pattern);
  if (!claim || claim->topic != topic)
    return "route outside the paths its topic " + topic + " claims" + (claim ? " (" + claim->topic + "'s)" : "") +
           ": " + what;
  for (const TopicClaim& k : topic_claims())
    if (k.topic != topic && capture_reaches_under(e.pattern, k.paths))
      return "route whose pattern reaches under " + k.topic + "'s " + k.paths + ": " + what;
  if (!gate_within(e.gate, claim->widest)) return "route looser than its topic's claim " + claim->paths + ": " + what;
  if (answer_width(e.answer) > claim->answers)
    return "route answering looser than its topic's claim " + claim->paths + ": " + what;
  return {};
}

}  // namespace

std::vector<RouteEntry> route_table() {
  if (const ClosedRoutes* closed = g_closed.load(std::memory_order_acquire)) return closed->table;
  std::lock_guard lock(g_routes_mu);
  return table_locked();
}

void add_route(RouteGroup group, std::string_view method, std::string_view pattern, RouteGate gate, RouteAnswer answer,
               RouteHandler handler, const EntrySource& where) {
  add_route(group, method, pattern, gate, answer, std::move(handler), nullptr, where);
}

void add_route(RouteGroup group, std::string_view method, std::string_view pattern, RouteGate gate, RouteAnswer answer,
               RouteHandler handler, AnswersAtOnce at_once, const EntrySource& where) {
  std::lock_guard lock(g_routes_mu);
  const std::string key = handler_key(method, pattern);
  if (g_routes_closed) throw std::logic_error("route added after the route hooks: " + key);
  if (std::string refused = route_refusal_locked({method, pattern, group, gate, answer.form(), where.file()});
      !refused.empty())
    throw std::logic_error(refused);
  for (const AddedRoute& a : added_routes())
    if (a.pattern == pattern && a.method != method && a.gate != gate)
      throw std::logic_error("route with another gate than its path's " + a.method + " route: " + key);
  const auto known = std::find_if(added_routes().begin(), added_routes().end(),
                                  [&](const AddedRoute& a) { return a.method == method && a.pattern == pattern; });
  if (known == added_routes().end()) {
    added_routes().push_back(
        {std::string(method), std::string(pattern), group, gate, answer.form(), std::string(where.file())});
  } else {
    known->gate = gate;
    known->answer = answer.form();
    known->file = where.file();
  }
  handlers_slot().set(method, pattern, checked_route(key, answer.form(), std::move(handler)), at_once);
}

void claim_routes(std::initializer_list<RouteClaim> claims, EntrySource where) {
  std::lock_guard lock(g_routes_mu);
  const std::string topic = source_topic(where.file());
  if (g_routes_closed) throw std::logic_error("paths claimed after the route hooks by " + topic);
  for (const RouteClaim& c : claims) {
    const auto known = std::find_if(topic_claims().begin(), topic_claims().end(),
                                    [&](const TopicClaim& k) { return k.paths == c.paths; });
    if (known != topic_claims().end() && known->topic != topic)
      throw std::logic_error("paths " + std::string(c.paths) + " claimed by " + topic + " and " + known->topic);
    for (const TopicClaim& k : topic_claims()) {
      if (k.topic == topic || k.paths == c.paths) continue;
      if (claim_reaches_under(c.paths, k.paths))
        throw std::logic_error("paths " + std::string(c.paths) + " claimed by " + topic + " under " + k.topic + "'s " +
                               k.paths);
      if (claim_reaches_under(k.paths, c.paths))
        throw std::logic_error("paths " + std::string(c.paths) + " claimed by " + topic + " over " + k.topic + "'s " +
                               k.paths);
      if (capture_reaches_under(c.paths, k.paths))
        throw std::logic_error("paths " + std::string(c.paths) + " claimed by " + topic + " reach under " + k.topic +
                               "'s " + k.paths);
      if (capture_reaches_under(k.paths, c.paths))
        throw std::logic_error("paths " + std::string(c.paths) + " claimed by " + topic + " lie under " + k.topic +
                               "'s " + k.paths + ", which reach under them");
    }
    if (known != topic_claims().end()) {
      known->widest = c.widest;
      known->answers = c.answers;
    } else {
      topic_claims().push_back({topic, std::string(c.paths), c.widest, c.answers});
    }
  }
}

std::string route_refusal_for_tests(const RouteEntry& route) {
  std::lock_guard lock(g_routes_mu);
  return route_refusal_locked(route);
}

namespace {

std::optional<GateAt> gate_of_word(uint32_t w) {
  if ((w & kGateWordMark) == 0) return std::nullopt;
  RouteGate gate;
  gate.outside = ((w >> 16) & 1u) != 0;
  gate.token = static_cast<RouteGate::Token>((w >> 8) & 0xFFu);
  gate.roles = static_cast<uint8_t>(w & 0xFFu);
  return GateAt{gate, ((w >> 24) & 1u) != 0};
}

// The open routes whose answers ask the node: the address check, a shop's
// age on the chain, a claim's new address and its payment, and the phone
// wallet's reads and sends.
bool asks_the_node(std::string_view pattern) {
  return pattern == "/api/check-address" || pattern == "/api/capabilities" || pattern == "/api/shop-history" ||
         pattern == "/api/claim" || pattern == "/api/paid" || pattern.starts_with("/api/chain/");
}

// The open routes whose answers wait on the internet: a read of the public
// relays, the AI's answer, a problem report passed on, and the shop
// directory, whose refresh reads every shop's document.
bool waits_on_the_internet(std::string_view pattern) {
  return pattern == "/api/nostr/query" || pattern == "/api/ask" || pattern == "/api/bug-reports" ||
         pattern == "/api/shops" || pattern == "/api/chain/shops";
}

}  // namespace

std::optional<GateAt> matched_route_gate(const ServerRequest& request) {
  if (!request.route) return std::nullopt;
  return gate_of_word(request.route->word);
}

RequestClass route_request_class(const std::optional<Router::RouteSays>& says) {
  // No route: a stranger's, whose answer its layers give.
  if (!says) return RequestClass::open;
  const std::optional<GateAt> at = gate_of_word(says->word);
  if (!at) return RequestClass::open;
  if (!at->gate.outside || at->gate.token != RouteGate::Token::none) return RequestClass::own;
  if (says->pattern == "/api/order") return RequestClass::intake;
  if (waits_on_the_internet(says->pattern)) return RequestClass::open_remote;
  return asks_the_node(says->pattern) ? RequestClass::open_slow : RequestClass::open;
}

std::optional<RouteGate> route_gate_of(std::string_view pattern) {
  if (const ClosedRoutes* closed = g_closed.load(std::memory_order_acquire)) {
    const auto& index = closed->by_pattern;
    const auto at = std::lower_bound(index.begin(), index.end(), pattern,
                                     [](const auto& entry, std::string_view p) { return entry.first < p; });
    if (at == index.end() || at->first != pattern) return std::nullopt;
    return at->second;
  }
  std::lock_guard lock(g_routes_mu);
  for (const AddedRoute& a : added_routes())
    if (a.pattern == pattern) return a.gate;
  return std::nullopt;
}

void close_route_table() {
  std::lock_guard lock(g_routes_mu);
  // A route added before a closer claim of another topic was made.
  for (const AddedRoute& a : added_routes())
    if (std::string refused = route_refusal_locked({a.method, a.pattern, a.group, a.gate, a.answer, a.file});
        !refused.empty())
      throw std::logic_error(refused);
  g_routes_closed = true;
  auto closed = std::make_unique<ClosedRoutes>();
  closed->table = table_locked();
  for (const RouteEntry& e : closed->table) closed->by_pattern.emplace_back(e.pattern, e.gate);
  std::sort(closed->by_pattern.begin(), closed->by_pattern.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  closed->handlers = handlers_slot();
  closed->companion_cors = companion_cors_slot();
  closed->lan_present = lan_present_slot();
  g_closed.store(closed.get(), std::memory_order_release);
  closed_tables().push_back(std::move(closed));
}

void reopen_route_table_for_tests() {
  std::lock_guard lock(g_routes_mu);
  g_routes_closed = false;
  g_closed.store(nullptr, std::memory_order_release);
}

void RouteHandlers::set(std::string_view method, std::string_view pattern, RouteHandler handler,
                        AnswersAtOnce at_once) {
  std::string key = handler_key(method, pattern);
  for (Entry& e : entries_) {
    if (e.key == key) {
      e.handler = std::move(handler);
      e.at_once = at_once;
      return;
    }
  }
  entries_.push_back({std::move(key), std::move(handler), at_once});
}

const RouteHandlers::Entry* RouteHandlers::entry(std::string_view method, std::string_view pattern) const {
  std::string key = handler_key(method, pattern);
  for (const Entry& e : entries_)
    if (e.key == key) return &e;
  return nullptr;
}

const RouteHandler* RouteHandlers::find(std::string_view method, std::string_view pattern) const {
  const Entry* e = entry(method, pattern);
  return e ? &e->handler : nullptr;
}

AnswersAtOnce RouteHandlers::at_once(std::string_view method, std::string_view pattern) const {
  const Entry* e = entry(method, pattern);
  return e && e->handler ? e->at_once : nullptr;
}

RouteHandlers registered_route_handlers() {
  if (const ClosedRoutes* closed = g_closed.load(std::memory_order_acquire)) return closed->handlers;
  std::lock_guard lock(g_routes_mu);
  return handlers_slot();
}

void set_companion_cors(HttpLayer layer) {
  std::lock_guard lock(g_routes_mu);
  if (g_routes_closed) throw std::logic_error("companion layer set after the route hooks");
  companion_cors_slot() = std::move(layer);
}

void set_lan_presence(LanPresence present) {
  std::lock_guard lock(g_routes_mu);
  if (g_routes_closed) throw std::logic_error("LAN presence set after the route hooks");
  lan_present_slot() = std::move(present);
}

Router build_router(const ServerState& state) {
  // Once closed (every sealed request builds one), nothing is locked.
  if (const ClosedRoutes* closed = g_closed.load(std::memory_order_acquire))
    return build_router_with(state, closed->handlers, closed->companion_cors, closed->lan_present);
  RouteHandlers handlers;
  HttpLayer cors;
  LanPresence lan;
  {
    std::lock_guard lock(g_routes_mu);
    handlers = handlers_slot();
    cors = companion_cors_slot();
    lan = lan_present_slot();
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
