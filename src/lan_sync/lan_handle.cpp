/*
 * Keeps the shared state of the store copy behind small locks, and makes the one handle kept in
 * the server state. Getters return copies taken under a lock, so a caller works on a snapshot that
 * may already be old. Status and store id share a lock but are set by separate calls, so a reader
 * can meet a new one beside an old one. Nothing here takes the load lock.
 */
#include "lan_sync/lan_handle.h"

#include <any>

#include "shop_server/server_state.h"

namespace qs::lan_sync {

std::string_view lan_status_name(LanStatus status) {
  switch (status) {
    case LanStatus::off: return "off";
    case LanStatus::no_store: return "no-store";
    case LanStatus::bad_store: return "bad-store";
    case LanStatus::no_data_key: return "no-data-key";
    case LanStatus::bad_data_key: return "bad-data-key";
    case LanStatus::store_failed: return "store-failed";
    case LanStatus::keys_rejected: return "keys-rejected";
    case LanStatus::on: return "on";
  }
  return "off";
}

LanStatus LanHandle::status() const {
  std::lock_guard lock(status_mutex_);
  return status_;
}

void LanHandle::set_status(LanStatus status) {
  std::lock_guard lock(status_mutex_);
  status_ = status;
}

std::optional<std::string> LanHandle::store_id() const {
  std::lock_guard lock(status_mutex_);
  return store_id_;
}

void LanHandle::set_store_id(std::optional<std::string> id) {
  std::lock_guard lock(status_mutex_);
  store_id_ = std::move(id);
}

// The copied pointer keeps the service alive for its holder even when set_service replaces it
// meanwhile.
std::shared_ptr<LanService> LanHandle::service() const {
  std::lock_guard lock(service_mutex_);
  return service_;
}

void LanHandle::set_service(std::shared_ptr<LanService> service) {
  std::lock_guard lock(service_mutex_);
  service_ = std::move(service);
}

std::optional<std::string> LanHandle::last_error() const {
  std::lock_guard lock(error_mutex_);
  return last_error_;
}

void LanHandle::set_last_error(std::optional<std::string> text) {
  std::lock_guard lock(error_mutex_);
  last_error_ = std::move(text);
}

void LanHandle::switch_off() {
  // The service is told to stop serving before the status says so, and it stays held. Its lock is
  // released before the status lock is taken, so the two are not nested.
  if (auto current = service()) current->serving = false;
  set_status(LanStatus::off);
}

RevocationStatus LanHandle::revocation_status() const {
  std::lock_guard lock(revocation_mutex_);
  return revocation_;
}

void publish_revocation_status(LanHandle& handle) {
  const auto service = handle.service();
  if (!service) return;
  const ListInForce list = service->revocation_status();
  // The callback runs under the revocation lock, which is not recursive, so it must not call back
  // into the handle's revocation methods. The outcomes of the owner's last try stay as they are.
  handle.update_revocation_status([&](RevocationStatus& s) {
    s.present = list.in_force;
    s.seq = list.in_force ? std::optional<int64_t>(list.seq) : std::nullopt;
    s.issued_at = list.in_force ? list.issued_at : 0;
  });
}

std::shared_ptr<LanHandle> lan_handle_of(const shop_server::ServerState& state) {
  return state.lan_sync->with([](shop_server::LanSync& sync) {
    // The pointer form of any_cast gives null for an empty slot or another type instead of
    // throwing, and it matches only this exact shared_ptr type. What is stored below must
    // therefore keep that type, or the next call would make a second handle.
    if (auto* held = std::any_cast<std::shared_ptr<LanHandle>>(&sync.record)) return *held;
    auto made = std::make_shared<LanHandle>();
    sync.record = made;
    return made;
  });
}

}  // namespace qs::lan_sync
