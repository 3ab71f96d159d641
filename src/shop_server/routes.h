#pragma once
// The route table of the local shop server: every path in four groups,
// wrapped in the token gate and then the shop-network gate, so both gates
// see every request (404 and 405 too).
//
// Every route belongs to the subsystem of its topic, which adds it from its
// descriptor's route hook with `add_route`: group, method, path, who may
// reach it (its gate), what it answers and handler together. The gates and
// the role check answer from this table; no other list names the paths. A
// route listed without a handler answers 501 with an empty body.
// `build_router` runs at each server start and once per sealed request, so
// it stays cheap: it copies handles, never data.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "commands/answer_form.h"
#include "commands/entry_source.h"
#include "net/request_class.h"
#include "net/router.h"
#include "shop_server/server_state.h"

namespace qs::shop_server {

using RouteHandler = std::function<ServerResponse(const ServerState&, ServerRequest&)>;

enum class RouteGroup { companion, main, owner, lan };

// The phones' device roles that the role check may let call a route besides
// the owner, whose phone may call every route.
enum class DeviceRole : uint8_t { staff = 1, scanner = 2 };

// Who may reach a route, declared with it (the named gates below):
// - `outside`: open from outside the shop's network too (through the tunnel
//   or a proxy); otherwise only from inside it, or from anywhere while the
//   owner has opened remote access. The LAN group's paths always take the
//   device sync's stricter test, which remote access never opens.
// - `token`: what the token gate asks. `none` lets a request without a
//   token through; `sealed` only sealed requests (an unsealed one is
//   refused, with SEAL_REQUIRED when it carries a valid token);
//   `sealed_or_own_page` also a POST from this computer's own page.
// - `roles`: the device roles besides the owner that the route's caller
//   check takes (`device_role_allows_path`); none: the owner only.
struct RouteGate {
  enum class Token : uint8_t { none, sealed, sealed_or_own_page };
  bool outside = false;
  Token token = Token::none;
  uint8_t roles = 0;  // DeviceRole bits

  bool takes(DeviceRole role) const { return (roles & static_cast<uint8_t>(role)) != 0; }
  bool operator==(const RouteGate&) const = default;
};

namespace gate {
// Anyone, from anywhere: the customer's pages and what they ask.
inline constexpr RouteGate open{.outside = true};
// The shop's network; no token asked.
inline constexpr RouteGate shop{};
// The shop's network, sealed requests only; the owner's.
inline constexpr RouteGate sealed{.token = RouteGate::Token::sealed};
// The same, and the roles named.
template <class... Roles>
constexpr RouteGate sealed_for(Roles... roles) {
  return {.token = RouteGate::Token::sealed, .roles = static_cast<uint8_t>((static_cast<uint8_t>(roles) | ...))};
}
// From anywhere, sealed requests or a POST of this computer's own page.
inline constexpr RouteGate open_sealed_or_own_page{.outside = true, .token = RouteGate::Token::sealed_or_own_page};
}  // namespace gate

struct RouteEntry {
  std::string_view method;
  std::string_view pattern;
  RouteGroup group;
  RouteGate gate;
  AnswerForm answer;
  std::string_view file;  // the source file that added it, as the compiler names it
};

// What a route answers when it succeeds (a 2xx status), declared as a
// command's answer is: a record type (or a list, optional or variant of
// records) for a JSON body of that shape, FreeJson for JSON of no fixed
// shape (a node's or a file's passed on), RawBytes for a page, a script, an
// image, a stream or a socket. Where a test program set a shape fault sink
// (base/record.h), every answer of a declared route is checked on its way
// out against its declaration with the registry's answer check: a JSON body
// of a record type must be its compact form with the record's member names,
// their order and each value's kind; a body that is not JSON where a value is
// declared departs too. Refusals are not checked, as a command's failures
// are not.
class RouteAnswer {
 public:
  const AnswerForm& form() const { return form_; }

 private:
  explicit RouteAnswer(AnswerForm form) : form_(form) {}
  template <class A>
  friend RouteAnswer answers();
  AnswerForm form_;
};
template <class A>
RouteAnswer answers() {
  static_assert(!std::is_same_v<A, detail::Undeclared>, "a route declares what it answers");
  return RouteAnswer(detail::answer_form<A>());
}

// Every entry in the order added, the LAN entries last.
std::vector<RouteEntry> route_table();

// Adds a route of a subsystem's own with its handler (a second add of the
// same method and path replaces its gate, answer and handler; an empty
// handler lists the route unanswered). A route the checks below refuse
// throws std::logic_error with its text. The group says which body limit and
// layers it stands behind: `companion` the phone companion's cross-origin
// layer and its body limit, `owner` the owner's, staff's and scanner's
// paths, `lan` the LAN sync's paths, present only while it serves. The
// routes of one path take one gate whatever their method: another throws
// std::logic_error naming the route. The table keeps the file that added
// each route (`where`, which no caller gives).
void add_route(RouteGroup group, std::string_view method, std::string_view pattern, RouteGate gate, RouteAnswer answer,
               RouteHandler handler, const EntrySource& where = {});
// The same for a route whose handler answers at once while `at_once` says
// so (`answers_at_once_always`: always), from what the process keeps: it
// is then answered on the server's connection lane, with no hand-over to
// a worker. Such a handler never waits on the node, a body, a file or a
// lock held long; its group's layers (the main group's gates) wait on
// nothing either.
void add_route(RouteGroup group, std::string_view method, std::string_view pattern, RouteGate gate, RouteAnswer answer,
               RouteHandler handler, AnswersAtOnce at_once, const EntrySource& where = {});

// The gate of the route the router matched for a request, with whether it
// is a LAN path; nothing for a path no route holds. The router's one match
// carries it, so the gates judge the route that serves.
struct GateAt {
  RouteGate gate;
  bool lan = false;
};
std::optional<GateAt> matched_route_gate(const ServerRequest& request);
// The gate of the route whose pattern is exactly `pattern`; nothing when
// none is. Read without a lock once the table is closed.
std::optional<RouteGate> route_gate_of(std::string_view pattern);
// The class the server admits a request under, by its route: a stranger's
// (an open route without a token) that asks the node or waits on the
// internet shares a bounded part of the workers and of the node's permits,
// those on the internet a part of that; a stranger's order has a share of
// its own; any other stranger's takes no worker of the shop's own (sealed
// requests, the shop's network, this computer's pages), which have a
// reserve.
RequestClass route_request_class(const std::optional<Router::RouteSays>& says);

// How loose a route's answer may be, strictest first: a record's shape
// (or a list, optional or variant of records), JSON of no fixed shape,
// bytes (no check of the body at all).
enum class AnswerWidth : uint8_t { records, free_json, bytes };

// The paths a topic owns, each with the widest gate and answer its routes
// may have. `paths` is a pattern of whole segments that covers every route
// pattern beginning with those segments ("/api/staff/refund" covers
// "/api/staff/refund/limits"; "/{name}" every path of one or more segments);
// where two topics' paths both cover a route, the closer one owns it (more
// literal segments, then more segments).
struct RouteClaim {
  std::string_view paths;
  RouteGate widest;
  AnswerWidth answers;
};
// Declares the calling topic's paths (its folder under src/, from `where`,
// which no caller gives), from its route hook before its routes. A path
// another topic claims already throws std::logic_error, and so does one
// under another topic's claim of literal segments, or over one ("/api/staff"
// over "/api/staff/refund"), and a pattern holding a capture that takes a
// path under one ("/api/staff/{part}/history" takes
// "/api/staff/refund/history"), whichever claims first.
void claim_routes(std::initializer_list<RouteClaim> claims, EntrySource where = {});

// Why a route may not be added, empty when it may (what `add_route` throws,
// asked without adding): from a topic's file,
// outside the paths its topic owns or looser than their claim, or a
// pattern holding a capture that takes a path under another topic's claim
// of literal segments; from any
// file, a gate looser than the shop's path rules allow (open from outside
// where they keep every path of the pattern inside, no token where one of
// them asks for it, the own page's exception elsewhere than where they give
// it, a LAN path outside the LAN group or the reverse). `add_route` throws
// it; the table's close checks every route again against every claim.
std::string route_refusal_for_tests(const RouteEntry& route);

// Ends the routes' adding: the program calls it once every subsystem's route
// hook has run. A route added later (from a setup step, say) would be served
// without the route table's tests ever seeing it, so `add_route` then throws
// std::logic_error naming the route, and the start fails there. It throws
// too, naming the route, for a route some topic's claim refuses. From then
// on the table, its handlers and slots are read without a lock.
void close_route_table();
// Lets routes be added again, for tests that run the program's hooks.
void reopen_route_table_for_tests();

inline constexpr size_t kCompanionBodyLimit = 210'000;
inline constexpr size_t kLanBodyLimit = 131'072;

// Handlers by "METHOD pattern".
class RouteHandlers {
 public:
  void set(std::string_view method, std::string_view pattern, RouteHandler handler, AnswersAtOnce at_once = nullptr);
  const RouteHandler* find(std::string_view method, std::string_view pattern) const;
  // When the route answers at once; null: it may wait.
  AnswersAtOnce at_once(std::string_view method, std::string_view pattern) const;

 private:
  struct Entry {
    std::string key;
    RouteHandler handler;
    AnswersAtOnce at_once = nullptr;
  };
  const Entry* entry(std::string_view method, std::string_view pattern) const;
  std::vector<Entry> entries_;
};

// The process-wide handlers the server's router uses.
RouteHandlers registered_route_handlers();

// Slots that other subsystems fill: the companion layer (cross-origin checks,
// its own concurrency and time limit) and whether the LAN group's paths
// exist for the state at the router's build (unset or false: they do not).
void set_companion_cors(HttpLayer layer);
using LanPresence = std::function<bool(const ServerState&)>;
void set_lan_presence(LanPresence present);

Router build_router(const ServerState& state);
// The same with the given handlers and slots, for tests.
Router build_router_with(const ServerState& state, const RouteHandlers& handlers, const HttpLayer& companion_cors,
                         const LanPresence& lan_present);

}  // namespace qs::shop_server
