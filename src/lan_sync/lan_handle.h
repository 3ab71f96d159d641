#pragma once
// The application's hold on the LAN store copy for the life of the program:
// its status, the running service, the last refused reload, and the load
// lock that serialises loading and key updates. It lives in the shop
// server's state, so the routes find it when the router is built.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lan_sync/lan_service.h"

namespace qs::shop_server {
struct ServerState;
}

namespace qs::lan_sync {

enum class LanStatus : uint8_t {
  off = 0,
  no_store = 1,
  bad_store = 2,
  no_data_key = 3,
  bad_data_key = 4,
  store_failed = 5,
  keys_rejected = 6,
  on = 7,
};
std::string_view lan_status_name(LanStatus status);

// The revocation list in force as the status command shows it, with the
// outcomes of the owner's list updates.
struct RevocationStatus {
  bool present = false;
  std::optional<int64_t> seq;
  int64_t issued_at = 0;
  std::optional<int64_t> last_try_at, last_ok_at;
  std::optional<std::string> last_result;  // "updated", "kept-current" or "failed"
  std::optional<std::string> last_error;
};

class LanHandle {
 public:
  LanStatus status() const;
  void set_status(LanStatus status);
  std::shared_ptr<LanService> service() const;
  void set_service(std::shared_ptr<LanService> service);
  std::optional<std::string> last_error() const;
  void set_last_error(std::optional<std::string> text);
  // The storeId of store.json as the last load read it; none without one.
  std::optional<std::string> store_id() const;
  void set_store_id(std::optional<std::string> id);
  // Clears the service's serving flag and sets the status "off".
  void switch_off();
  RevocationStatus revocation_status() const;
  template <class F>
  void update_revocation_status(F&& f) {
    std::lock_guard lock(revocation_mutex_);
    f(revocation_);
  }
  // Held by loading and the key and revocation updates for their whole run.
  std::mutex& load_lock() { return load_mutex_; }

 private:
  mutable std::mutex status_mutex_;
  LanStatus status_ = LanStatus::off;
  std::optional<std::string> store_id_;
  mutable std::mutex service_mutex_;
  std::shared_ptr<LanService> service_;
  mutable std::mutex error_mutex_;
  std::optional<std::string> last_error_;
  mutable std::mutex revocation_mutex_;
  RevocationStatus revocation_;
  std::mutex load_mutex_;
};

// The running service's list in force copied into the status record (none
// running: nothing changes).
void publish_revocation_status(LanHandle& handle);

// The state's handle, made on first use.
std::shared_ptr<LanHandle> lan_handle_of(const shop_server::ServerState& state);

}  // namespace qs::lan_sync
