#pragma once
// The key material's updates while the program runs: a new key list made by
// an approval or a disconnection, and a signed revocation list the owner
// hands in. Neither ever takes the store back to older keys or an older
// list; both hold the handle's load lock for their whole run, so they never
// interleave with loading or with each other.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json_fwd.h"
#include "base/record.h"
#include "lan_sync/lan_files.h"
#include "lan_sync/lan_handle.h"
#include "lan_sync/lan_status.h"

namespace qs::lan_sync {

struct KeyListApplied {
  int64_t key_version = 0;
  int64_t sessions = 0;
  bool list_saved = true;  // false: revocation.json waits for the next load
  bool applied = false;    // a running service took the new key state
};

// Tested against the store, its own list and the key list in use, saved,
// and handed to the running service; or the error name ("no-store",
// "keys-shape", "rollback", "keys-rollback", "rotation-required",
// "save-failed", "other-store", ...).
std::variant<KeyListApplied, std::string> apply_key_list(LanHandle& handle, const LanFiles& files,
                                                         const Json& key_list);

// What `lan_revocation_update` answers: "error" only on failure, "changed"
// and "keys" only on success ("keys" when the list was put in force).
struct RevocationUpdate {
  bool ok = false;
  std::optional<std::string> error;
  std::optional<bool> changed;
  RevocationView revocation;
  std::optional<KeyStatusView> keys;
};
const RecordForm<RevocationUpdate>& record_form(Tag<RevocationUpdate>);

// Puts the list in force only when it is newer than the one in use,
// consistent with it, not dated ahead and covered by the key list's last
// rotation; every attempt and outcome is recorded in the status.
RevocationUpdate apply_revocation_list(LanHandle& handle, const LanFiles& files, const Json& list, int64_t now_ms);

// The newest acceptable list of the running service's, revocation.json and
// the caller's (in that order); none when none reads for this store.
std::shared_ptr<const Json> newest_revocation_list(const LanHandle& handle, const LanFiles& files,
                                                   std::string_view store_id, std::string_view store_key,
                                                   const Json* caller_list);

}  // namespace qs::lan_sync
