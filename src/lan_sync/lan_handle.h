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

class LanHandle {
 public:
  LanStatus status() const;
  void set_status(LanStatus status);
  std::shared_ptr<LanService> service() const;
  void set_service(std::shared_ptr<LanService> service);
  std::optional<std::string> last_error() const;
  void set_last_error(std::optional<std::string> text);
  // Clears the service's serving flag and sets the status "off".
  void switch_off();
  // Held by loading and the key and revocation updates for their whole run.
  std::mutex& load_lock() { return load_mutex_; }

 private:
  mutable std::mutex status_mutex_;
  LanStatus status_ = LanStatus::off;
  mutable std::mutex service_mutex_;
  std::shared_ptr<LanService> service_;
  mutable std::mutex error_mutex_;
  std::optional<std::string> last_error_;
  std::mutex load_mutex_;
};

// The state's handle, made on first use.
std::shared_ptr<LanHandle> lan_handle_of(const shop_server::ServerState& state);

}  // namespace qs::lan_sync
