#pragma once
// The running LAN service: one record shared by every LAN request. Its key
// slot holds the current immutable key state (requests work on a snapshot),
// its journal lock guards the store's LAN log and storeId, and its rate
// windows bound requests service-wide and per device.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "lan_sync/lan_keys.h"
#include "lan_sync/lan_log.h"
#include "lan_sync/lan_pairing.h"
#include "lan_sync/lan_requests.h"

namespace qs::lan_sync {

// Milliseconds since the Unix epoch; 0 before 1970.
int64_t system_clock_ms();
using LanClock = std::function<int64_t()>;

inline constexpr int64_t kRateWindowMs = 60000;
inline constexpr int kRateServiceLimit = 600;
inline constexpr int kRateDeviceLimit = 120;
// What one address may spend a window before anything says who asks.
inline constexpr int kRateAddressLimit = 120;
// Addresses counted apart in a window; those past it share one count per
// network (IPv4 /24, IPv6 /64), and past as many networks again, one count.
inline constexpr size_t kRateAddressesKept = 1024;

// The revocation list a key state holds in force, as far as it reads.
struct ListInForce {
  bool in_force = false;
  int64_t seq = 0;
  int64_t issued_at = 0;
};

class LanService {
 public:
  LanService(std::shared_ptr<const LanKeyState> state, std::string journal_store_id, LanLog journal,
             LanClock clock = system_clock_ms, RandomSource random = system_random());

  int64_t now() const { return clock_(); }
  // 24 bytes of the service's random source.
  std::array<uint8_t, 24> random_bytes() const;
  // A 32-byte key from the same source.
  Secret<32> random_key() const;

  std::shared_ptr<const LanKeyState> key_state_snapshot() const;
  // "other-store" (nothing changes) when the state is of another store than
  // the journal.
  std::optional<std::string> install_key_state(std::shared_ptr<const LanKeyState> state);
  void install_store_and_keys(std::shared_ptr<const LanKeyState> state, std::string store_id, LanLog journal);
  // A new state from the current one with this list in force; readiness is
  // computed again.
  void replace_revocation_list(std::shared_ptr<const Json> list);
  std::shared_ptr<const Json> current_revocation_list() const;
  ListInForce revocation_status() const;

  // The pairing routes' service-wide window, or a paired device's own share.
  bool rate_allow(int64_t now_ms, std::optional<std::string_view> device_id = std::nullopt);
  // A request that does not prove a paired device, counted under its client
  // address (a paired device's pays from its own share instead).
  bool rate_allow_address(int64_t now_ms, std::string_view address);

  // Whether the journal holds this request nonce.
  bool nonce_seen(std::string_view nonce) const;
  // The journal and its storeId under the journal lock.
  template <class F>
  auto with_journal(F&& f) {
    std::lock_guard lock(journal_mutex_);
    return f(journal_, journal_store_id_);
  }

  // The pairing offer under its lock.
  template <class F>
  auto with_offers(F&& f) {
    std::lock_guard lock(offers_mutex_);
    return f(offers_);
  }

  std::atomic<int> in_flight{0};
  // Set when the copy is switched on; cleared when it is switched off after
  // the routes were mounted.
  std::atomic<bool> serving{false};

 private:
  std::mutex offers_mutex_;
  PairOffers offers_;
  LanClock clock_;
  RandomSource random_;
  mutable std::shared_mutex slot_mutex_;
  std::shared_ptr<const LanKeyState> state_;
  mutable std::mutex journal_mutex_;
  std::string journal_store_id_;
  LanLog journal_;
  std::mutex rate_mutex_;
  int64_t window_start_ = 0;
  int service_count_ = 0;
  std::map<std::string, int, std::less<>> device_counts_;
  std::map<std::string, int, std::less<>> address_counts_;
  std::map<std::string, int, std::less<>> network_counts_;  // past kRateAddressesKept
  void roll_rate_window(int64_t now_ms);
  int& address_count(std::string_view address);
};

// A copy of the state's revocation list, or none.
std::shared_ptr<const Json> copy_key_state_list(const LanKeyState& state);

}  // namespace qs::lan_sync
