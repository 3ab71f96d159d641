#pragma once
// The one shared state of the local shop server. Built once per run; every
// copy holds the same 16 handles, each value behind its own lock, so the
// desk commands and every layer and handler of the server see one record.
//
// Lock orders, where more than one lock is held: owner_token, role_tokens,
// expires_at; recent_order_times, recent_orders_by_client; shop_profile
// before the stock holds. The orders are the orders module's, held here
// opaque.
#include <any>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.h"

namespace qs::ai {
struct AiUsageCounters;
}
namespace qs::orders {
class OrderBook;
}

namespace qs::shop_server {

// Every change of a Guarded value takes the next of these, so that a
// (value, version) pair names one state of one value for the process's
// whole life, even where a value gone is followed by another at its address.
inline std::atomic<uint64_t> g_guarded_versions{0};

// A value and its own lock.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
    changed();
  }
  // Runs f on the value under the lock; an f that can change it (one that
  // takes it by non-const reference) changes the version.
  template <class F>
  auto with(F&& f) {
    std::lock_guard lock(mu_);
    if constexpr (std::is_invocable_v<F&, const T&>) {
      return f(std::as_const(value_));
    } else {
      changed();
      return f(value_);
    }
  }
  template <class F>
  auto with(F&& f) const {
    std::lock_guard lock(mu_);
    return f(value_);
  }
  // For holders of several locks in their fixed order.
  std::mutex& mutex() const { return mu_; }
  T& locked_value() {
    changed();
    return value_;
  }
  // Changes with every change of the value (and may change without one);
  // read without the lock.
  uint64_t version() const { return version_.load(std::memory_order_acquire); }

 private:
  void changed() { version_.store(++g_guarded_versions, std::memory_order_release); }

  mutable std::mutex mu_;
  T value_{};
  std::atomic<uint64_t> version_{++g_guarded_versions};
};

template <class T>
using Shared = std::shared_ptr<Guarded<T>>;

struct ShopListCache {
  int64_t fetched_at = 0;
  std::optional<Json> value;
};

struct PlainRequests {
  uint64_t count = 0;
  int64_t last_at = 0;
};

// The LAN store-sync record belongs to the LAN sync; held here opaque.
struct LanSync {
  std::any record;
};

inline constexpr std::string_view kReplayStorageError = "storage-error";

// One accepted nonce of a sealed request: when it was accepted and the role
// whose token sealed it (empty for one read back from an earlier run).
struct SealSeen {
  int64_t at = 0;
  std::string role;
  bool operator==(const SealSeen&) const = default;
};
using SealReplayCache = std::map<std::string, SealSeen>;

struct ServerState {
  Shared<std::string> owner_token;                              // 1
  Shared<std::map<std::string, std::string>> role_tokens;      // 2 "staff", "scanner"
  Shared<int64_t> expires_at;                                   // 3 0: expired
  Shared<Json> shop_profile;                                    // 4
  Shared<std::string> ai_provider;                              // 5
  Shared<ShopListCache> shop_list_cache;                        // 6
  ai::AiUsageCounters* ai_usage = nullptr;                      // 7 the process-wide record, own lock
  // The orders by payment address, the ticket counter, the offers and the
  // claims paid out, one lock of their own (orders::order_book); made by
  // the orders module on first use.
  Shared<std::shared_ptr<orders::OrderBook>> orders;  // 8
  Shared<std::vector<int64_t>> recent_order_times;    // 9
  Shared<bool> remote_admin;                          // 10 off at every start, never stored
  Shared<LanSync> lan_sync;                           // 11 also the LAN device-key state
  Shared<std::string> printed_address;                // 12 the LAN address found at start
  Shared<int64_t> last_progress_run;                  // 13
  Shared<SealReplayCache> seal_replay;                // 14
  Shared<PlainRequests> plain_requests;               // 15
  // Accepted orders of the last minute by client address (the busy limit's
  // share per client), taken after recent_order_times' lock.
  Shared<std::map<std::string, std::vector<int64_t>>> recent_orders_by_client;  // 16
};

// A state with every member at its start value and no file read: empty
// tokens (expired), empty profile, no orders. Tests and the build below
// start from it.
ServerState empty_server_state();

// Reads "tokens.json" (making and saving new tokens when it is unusable),
// "shop.json" and "shop-seal-replay.json" from the data home.
ServerState build_server_state();

// The registered state of this run (built on first use when nothing was
// registered): the handles themselves, shared with every other holder, so
// that a state registered later leaves the one in hand whole.
ServerState server_state();
void register_server_state(ServerState state);
void set_server_state_for_tests(ServerState state);

}  // namespace qs::shop_server
