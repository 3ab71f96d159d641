#pragma once
// The "/lan/" routes of the shop server: always mounted, answering 404
// "off" while the copy does not serve; each request runs on a blocking
// worker and answers JSON, a refusal as {"reason": code}. At most four are
// handled at once: a signed request takes its slot once its checks passed,
// so what strangers send never holds one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"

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

// The routes' answers. A refusal: {"reason": code}.
struct LanRefusal {
  std::string reason;
};
const RecordForm<LanRefusal>& record_form(Tag<LanRefusal>);
// A push whose entries another chunk already holds otherwise.
struct LanConflict {
  std::string reason;
  std::vector<std::string> conflicts;
};
const RecordForm<LanConflict>& record_form(Tag<LanConflict>);
// Hello: the pairing code both screens show.
struct LanPairCode {
  std::string code;
};
const RecordForm<LanPairCode>& record_form(Tag<LanPairCode>);
// Grant, before the owner approved.
struct LanPending {
  bool pending = true;
};
const RecordForm<LanPending>& record_form(Tag<LanPending>);
// Grant once approved; the data key only with the device's session.
struct LanGrant {
  Json cert;
  Json revocation_list;  // null: none yet
  std::optional<Json> data_key;
};
const RecordForm<LanGrant>& record_form(Tag<LanGrant>);
struct LanLatest {
  Json revocation_list;  // null: none yet
  std::optional<Json> data_key;
};
const RecordForm<LanLatest>& record_form(Tag<LanLatest>);
struct LanPushed {
  std::string chunk_id;
  int64_t count = 0;
  bool duplicate = false;
  std::string proof;
};
const RecordForm<LanPushed>& record_form(Tag<LanPushed>);
// One page of the journal from `from` up to `next`, sealed (null: empty).
struct LanPage {
  int64_t from = 0;
  int64_t next = 0;
  bool more = false;
  std::string chunk_id;
  Json sealed;
  std::string proof;
};
const RecordForm<LanPage>& record_form(Tag<LanPage>);

// The paths are there whatever the status when the router is built: a copy
// set up or switched on while the server runs is reached without a restart,
// and a service that is not serving (or none) answers 404 "off".
bool lan_routes_present(const shop_server::ServerState& state);
// Adds the five "/lan/" routes; each runs on the service the state holds.
void register_lan_routes();
// One request of a route, as the route runs it, from the client at `client`.
ServerResponse run_lan_request(const std::shared_ptr<LanService>& service, LanRouteKind kind, std::string_view body,
                               std::string_view client);

}  // namespace qs::lan_sync
