#pragma once
// Loading the store copy's key material from the "lan" folder at each start
// of the shop server (and before a pairing offer): the store record, the key
// list and the revocation list in force, then the service started, or the
// running one refreshed without ever going back to older keys. The outcome
// is the handle's status; a refused reload keeps the running keys and says
// why in the handle's last error text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "lan_sync/lan_handle.h"
#include "lan_sync/lan_service.h"

namespace qs::lan_sync {

// The data home's "lan" folder.
std::filesystem::path lan_folder();

// True only when "settings.json" there is a JSON object whose "lanSync" is
// the JSON value true.
bool lan_sync_enabled(const std::filesystem::path& folder);

inline constexpr std::string_view kSwitchSaveFailed = "자동 복사 설정을 저장하지 못했어요.";

// The owner's switch: "lanSync" of "settings.json" set to `on`, the file's
// other members kept. A file that is there but does not read as a JSON
// object is left as it is.
Status set_lan_sync_switch(const std::filesystem::path& folder, bool on);

// The one clock of the copy's service and commands (tests set another
// before anything runs).
const LanClock& lan_clock();
void set_lan_clock_for_tests(LanClock clock);

// Why a new key state of the same store would go back in time: "keys-rollback"
// (the key list does not contain the running one), "keys-list-rollback" (an
// older list in force) or "keys-list" (an unreadable one); nothing when it
// does not.
inline constexpr std::string_view kListRollbackName = "keys-list-rollback";
std::optional<std::string> key_state_rollback(const LanKeyState& running, const LanKeyState& next);

LanStatus load_lan_key_state(LanHandle& handle, const std::filesystem::path& folder,
                             const LanClock& clock = lan_clock());

}  // namespace qs::lan_sync
