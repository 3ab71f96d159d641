#pragma once
// The owner's two signing steps on the store's devices: approving a device
// that said hello under the current offer (its certificate and its share of
// the data key), and disconnecting one (its certificates revoked and the
// data key rotated for the others). Each asks the owner in a dialog first
// and derives the store key from the node wallet's words for that one step;
// they run on a blocking worker, one at a time in the whole process.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "lan_sync/lan_apply.h"
#include "lan_sync/lan_files.h"
#include "lan_sync/lan_handle.h"

namespace qs {
class Shell;
}

namespace qs::lan_sync {

inline constexpr std::string_view kSignStoppedText = "서명하지 못했어요.";

// The owner's OK or Cancel on a modal box; closing it, or quitting before
// an answer, is Cancel. Waits on the calling thread, never the event loop.
bool confirm_dialog(Shell& app, std::string_view title, std::string_view detail);

struct LanPairApproved {
  bool ok = true;
  Json cert;
  std::optional<int64_t> key_version;
  std::string say;
};
const RecordForm<LanPairApproved>& record_form(Tag<LanPairApproved>);

Result<LanPairApproved> approve_device(LanHandle& handle, const LanFiles& files, Shell& app,
                                       std::string_view device_pubkey, std::string_view role,
                                       const std::vector<Json>& known_certs);

// Nothing to disconnect: no store or no data key on this computer.
struct LanNoDataKey {
  bool ok = true;
  bool no_data_key = true;
};
const RecordForm<LanNoDataKey>& record_form(Tag<LanNoDataKey>);

struct LanDisconnected {
  bool ok = true;
  bool rotated = true;
  std::optional<int64_t> key_version;
  Json list;
  int64_t sealed = 0;
  std::string say;
};
const RecordForm<LanDisconnected>& record_form(Tag<LanDisconnected>);

using LanDisconnectAnswer = std::variant<LanNoDataKey, LanDisconnected>;

// Works from the "lan" folder alone (and the running key list when it is
// as new); needs no running copy and no offer.
Result<LanDisconnectAnswer> disconnect_device(LanHandle& handle, const LanFiles& files, Shell& app,
                                              std::string_view device_id, std::string_view device_name,
                                              const std::vector<Json>& known_certs, const Json* known_list);

// The owner's list renewal: the newest list of this store signed again with
// the next number and the present time (the first one, number 1 with
// nothing revoked, when there is none), after the owner's yes, and put in
// force as a handed-in list would be. Works with the copy off as well.
Result<RevocationUpdate> renew_revocation_list(LanHandle& handle, const LanFiles& files, Shell& app);

}  // namespace qs::lan_sync
