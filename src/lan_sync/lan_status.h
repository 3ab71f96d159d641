#pragma once
// What the owner's screens read of the store copy: its status with the
// freshness of the revocation list in force and the state of the keys, and
// the devices waiting under the current pairing offer.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "lan_sync/lan_handle.h"

namespace qs::lan_sync {

// A revocation list older than this, or dated further ahead, refuses
// every device.
inline constexpr int64_t kListFreshMs = 86400000;
inline constexpr int64_t kListAheadMs = 30000;

// The owner's text of a status.
std::string_view lan_status_text(LanStatus status);

struct RevocationView {
  bool present = false;
  std::optional<int64_t> seq, issued_at, refresh_by, age_ms;
  bool stale = true;
  bool rejects_all = true;
  std::optional<int64_t> last_try_at, last_ok_at;
  std::optional<std::string> last_result, last_error;
  bool auto_refresh = false;
  std::string say;
};
const RecordForm<RevocationView>& record_form(Tag<RevocationView>);

// Without a running service only "present" and "lastError" are written.
struct KeyStatusView {
  bool present = false;
  std::optional<int64_t> key_version, sessions, revocation_seq;
  std::optional<std::string> gate;
  std::optional<std::string> last_error;
  std::optional<std::string> say;
};
const RecordForm<KeyStatusView>& record_form(Tag<KeyStatusView>);

struct LanSyncStatus {
  std::string state;
  bool on = false;
  std::string say;
  RevocationView revocation;
  KeyStatusView keys;
  // The storeId of store.json as the last load read it.
  std::optional<std::string> store_id;
  // Why the running copy's journal cannot be written, while it cannot.
  std::optional<std::string> journal_error;
};
const RecordForm<LanSyncStatus>& record_form(Tag<LanSyncStatus>);

RevocationView revocation_status_view(const LanHandle& handle, int64_t now_ms);
KeyStatusView key_status_view(const LanHandle& handle);
// Reads no file: the status the last load left.
LanSyncStatus lan_sync_status(const LanHandle& handle, int64_t now_ms);

struct LanPendingDevice {
  std::string name;
  std::string code;
  std::string fingerprint;  // first 8 characters of the deviceId; "" for a bad key
  bool approved = false;
  std::string device_pubkey;
};
const RecordForm<LanPendingDevice>& record_form(Tag<LanPendingDevice>);

// One entry per waiting request, in order; a key that is no compressed key
// gets an empty fingerprint.
std::vector<LanPendingDevice> lan_pairing_entries(std::span<const LanPairRequest> requests);

// The devices that said hello under a live offer, in arrival order.
std::vector<LanPendingDevice> lan_pair_pending(const LanHandle& handle);

}  // namespace qs::lan_sync
