#include "shop_server/server_state.h"

#include <limits>

#include "ai/usage_counters.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/never_destroyed.h"
#include "base/slot.h"
#include "base/text.h"
#include "home/paths.h"
#include "shop/shop_profile.h"
#include "shop_server/tokens.h"

namespace qs::shop_server {

namespace {

template <class T>
Shared<T> make_shared_value(T value = T{}) {
  return std::make_shared<Guarded<T>>(std::move(value));
}

constexpr size_t kReplayFileMax = 300'000;
constexpr size_t kReplayMembersMax = 4'096;
constexpr int64_t kReplayKeepSeconds = 600;

SealReplayCache replay_storage_error() {
  return {{std::string(kReplayStorageError), SealSeen{std::numeric_limits<int64_t>::max(), ""}}};
}

bool replay_id(std::string_view name) {
  if (name.size() != 32) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool replay_role(std::string_view role) {
  if (role.empty() || role.size() > 16) return false;
  for (char c : role)
    if (c < 'a' || c > 'z') return false;
  return true;
}

// The seal replay cache of "shop-seal-replay.json": a file that exists but
// is not a sound cache gives the storage-error entry, so sealed requests
// are refused rather than served without replay protection.
SealReplayCache load_seal_replay() {
  using Bytes = std::optional<std::string>;  // nothing: not read
  bool missing = false;
  const Bytes f = read_file(app_home_path("shop-seal-replay.json"), kBookMost)
                      .match([](std::string bytes) { return Bytes(std::move(bytes)); },
                             [&] {
                               missing = true;
                               return Bytes();
                             },
                             [](std::string) { return Bytes(); });
  if (missing) return {};
  if (!f || f->size() > kReplayFileMax) return replay_storage_error();
  auto parsed = json_parse(*f);
  if (!parsed || !parsed->is_object() || parsed->size() > kReplayMembersMax) return replay_storage_error();
  const int64_t now = std::max<int64_t>(now_unix(), 0);
  SealReplayCache out;
  for (const auto& [name, entry] : parsed->items()) {
    if (!replay_id(name)) return replay_storage_error();
    // [seen, role], or the bare time an earlier version wrote (no role).
    const Json* value = &entry;
    std::string role;
    if (entry.is_array()) {
      if (entry.size() != 2 || !entry[1].is_string() || !replay_role(entry[1].get_ref<const std::string&>()))
        return replay_storage_error();
      role = entry[1].get<std::string>();
      value = &entry[0];
    }
    int64_t seen;
    if (value->is_number_unsigned()) {
      if (value->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return replay_storage_error();
      seen = static_cast<int64_t>(value->get<uint64_t>());
    } else if (value->is_number_integer()) {
      seen = value->get<int64_t>();
    } else {
      return replay_storage_error();
    }
    // Entries seen more than 600 s ago go; the difference saturates.
    int64_t age;
    if (__builtin_sub_overflow(now, seen, &age)) age = seen < 0 ? std::numeric_limits<int64_t>::max() : 0;
    if (age <= kReplayKeepSeconds) out.emplace(name, SealSeen{seen, std::move(role)});
  }
  return out;
}

// Never destroyed: a lane or a task may still read it as the process ends.
Slot<ServerState>& state_slot() {
  static NeverDestroyed<Slot<ServerState>> value;
  return *value;
}

}  // namespace

ServerState empty_server_state() {
  ServerState s;
  s.owner_token = make_shared_value<std::string>();
  s.role_tokens = make_shared_value<std::map<std::string, std::string>>();
  s.expires_at = make_shared_value<int64_t>(0);
  s.shop_profile = make_shared_value<Json>(Json::object());
  s.ai_provider = make_shared_value<std::string>();
  s.shop_list_cache = make_shared_value<ShopListCache>();
  s.orders = make_shared_value<std::shared_ptr<orders::OrderBook>>();
  s.recent_order_times = make_shared_value<std::vector<int64_t>>();
  s.remote_admin = make_shared_value<bool>(false);
  s.lan_sync = make_shared_value<LanSync>();
  s.printed_address = make_shared_value<std::string>();
  s.last_progress_run = make_shared_value<int64_t>(0);
  s.seal_replay = make_shared_value<SealReplayCache>();
  s.plain_requests = make_shared_value<PlainRequests>();
  s.recent_orders_by_client = make_shared_value<std::map<std::string, std::vector<int64_t>>>();
  return s;
}

ServerState build_server_state() {
  ServerState s = empty_server_state();
  load_start_tokens(s);
  s.shop_profile->set(shop::load_shop_json());
  s.ai_usage = &ai::ai_usage_counters();
  s.seal_replay->set(load_seal_replay());
  return s;
}

ServerState server_state() {
  // A copy of the handles, taken under the lock: a later register replaces
  // the slot's value, never the members a caller holds.
  return state_slot().with([](std::optional<ServerState>& state) -> ServerState {
    if (!state) state = build_server_state();
    return *state;
  });
}

void register_server_state(ServerState state) { state_slot().put(std::move(state)); }

void set_server_state_for_tests(ServerState state) { state_slot().put(std::move(state)); }

}  // namespace qs::shop_server
