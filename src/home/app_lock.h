#pragma once
// Whether the desktop application is locked (standby screen, shop-only
// read-only use). The lock itself belongs to the key store; until it
// installs its probe, the application reads as unlocked. Sends, refunds and
// the phone routes that spend refuse while it reads locked.
#include <string_view>

namespace qs {

// The refusal of a phone's spending request while the application is locked.
inline constexpr std::string_view kAppLockedText =
    "PC 지갑이 잠겨 있어요(대기화면·매장용 읽기 전용). PC 에서 잠금을 푼 뒤 다시 해 주세요.";

// A plain function, so that asking costs one atomic load and the probe's
// own work: the gate asks before every command.
using AppLockProbe = bool (*)();
void set_app_lock_probe(AppLockProbe probe);
bool app_lock_is_locked();

}  // namespace qs
