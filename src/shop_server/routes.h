#pragma once
// The route table of the local shop server: 92 paths with 93 method
// handlers in four groups, wrapped in the token gate and then the
// shop-network gate, so both gates see every request (404 and 405 too).
//
// Every route belongs to the subsystem of its topic, which adds it from its
// descriptor's route hook with `add_route`: group, method, path, what it
// answers and handler together. A route listed without a handler answers 501 with an empty
// body. `build_router` runs at each server start and once per sealed
// request, so it stays cheap: it copies handles, never data.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/answer_form.h"
#include "net/router.h"
#include "shop_server/server_state.h"

namespace qs::shop_server {

using RouteHandler = std::function<ServerResponse(const ServerState&, ServerRequest&)>;

enum class RouteGroup { companion, main, owner, lan };

struct RouteEntry {
  std::string_view method;
  std::string_view pattern;
  RouteGroup group;
  AnswerForm answer;  // undeclared: added without `answers<A>()`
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
struct RouteAnswer {
  AnswerForm form;
};
template <class A>
RouteAnswer answers() {
  return {detail::answer_form<A>()};
}

// Every entry in the order added, the LAN entries last.
std::vector<RouteEntry> route_table();

// Adds a route of a subsystem's own with its handler (a second add of the
// same method and path replaces the handler; an empty one lists the route
// unanswered). The group says which gate
// and body limit it stands behind: `companion` the phone companion's
// cross-origin layer and its body limit, `owner` the owner's, staff's and
// scanner's paths, `lan` the LAN sync's paths, present only while it serves.
void add_route(RouteGroup group, std::string_view method, std::string_view pattern, RouteAnswer answer,
               RouteHandler handler);
// The same without a declaration: the route is served, and the route
// table's test fails on it.
void add_route(RouteGroup group, std::string_view method, std::string_view pattern, RouteHandler handler);

// Ends the routes' adding: the program calls it once every subsystem's route
// hook has run. A route added later (from a setup step, say) would be served
// without the route table's tests ever seeing it, so `add_route` then throws
// std::logic_error naming the route, and the start fails there.
void close_route_table();
// Lets routes be added again, for tests that run the program's hooks.
void reopen_route_table_for_tests();

inline constexpr size_t kCompanionBodyLimit = 210'000;
inline constexpr size_t kLanBodyLimit = 131'072;

// Handlers by "METHOD pattern".
class RouteHandlers {
 public:
  void set(std::string_view method, std::string_view pattern, RouteHandler handler);
  const RouteHandler* find(std::string_view method, std::string_view pattern) const;

 private:
  std::vector<std::pair<std::string, RouteHandler>> entries_;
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
