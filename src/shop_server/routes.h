#pragma once
// The route table of the local shop server: 91 paths with 92 method
// handlers in four groups, wrapped in the token gate and then the
// shop-network gate, so both gates see every request (404 and 405 too).
//
// Handlers belong to the subsystems of their topics. A subsystem whose
// descriptor has a route hook adds its routes, group and handler together,
// with `add_route`; the table here names the others, whose handlers are
// registered alone. A named route whose handler is not registered answers
// 501 with an empty body. `build_router` runs at each server start and once per sealed
// request, so it stays cheap: it copies handles, never data.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/router.h"
#include "shop_server/server_state.h"

namespace qs::shop_server {

using RouteHandler = std::function<ServerResponse(const ServerState&, ServerRequest&)>;

enum class RouteGroup { companion, main, owner, lan };

struct RouteEntry {
  std::string_view method;
  std::string_view pattern;
  RouteGroup group;
};

// Every entry: the table's, then those added, the four LAN entries last.
std::vector<RouteEntry> route_table();

// Adds a route of a subsystem's own with its handler (a second add of the
// same method and path replaces the handler).
void add_route(RouteGroup group, std::string_view method, std::string_view pattern, RouteHandler handler);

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

// The process-wide registrations the server's router uses.
void register_route_handler(std::string_view method, std::string_view pattern, RouteHandler handler);
RouteHandlers registered_route_handlers();

// Slots that other subsystems fill: the companion layer (cross-origin checks,
// its own concurrency and time limit) and the LAN sub-router made from the
// state's LAN sync record (nothing: the LAN paths do not exist).
void set_companion_cors(HttpLayer layer);
using LanRouterMaker = std::function<std::optional<Router>(const ServerState&)>;
void set_lan_router(LanRouterMaker maker);

Router build_router(const ServerState& state);
// The same with the given handlers and slots, for tests.
Router build_router_with(const ServerState& state, const RouteHandlers& handlers, const HttpLayer& companion_cors,
                         const LanRouterMaker& lan_router);

}  // namespace qs::shop_server
