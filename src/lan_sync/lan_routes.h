#pragma once
// The "/lan/" routes of the shop server: mounted only when the copy is
// "on" at the server's start; each request runs on a blocking worker, at
// most four at once, and answers JSON, a refusal as {"reason": code}.
#include <memory>
#include <string>
#include <string_view>

namespace qs {
struct ServerResponse;
}  // namespace qs
namespace qs::shop_server {
struct ServerState;
}

namespace qs::lan_sync {

class LanService;

inline constexpr size_t kLanBodyLimit = 131072;
inline constexpr int kLanMaxInFlight = 4;

enum class LanRouteKind : uint8_t { push = 0, pull = 1, latest = 2, hello = 3, grant = 4 };

// The paths exist only while the state's LAN status is "on" with a service,
// as the server's router is built.
bool lan_routes_present(const shop_server::ServerState& state);
// Adds the five "/lan/" routes; each runs on the service the state holds.
void register_lan_routes();
// One request of a route, as the route runs it, from the client at `client`.
ServerResponse run_lan_request(const std::shared_ptr<LanService>& service, LanRouteKind kind, std::string_view body,
                               std::string_view client);

}  // namespace qs::lan_sync
