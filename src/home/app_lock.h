#pragma once
// Whether the desktop application is locked (standby screen, shop-only
// read-only use). The lock itself belongs to the key store; until it
// installs its probe, the application reads as unlocked. Sends, refunds and
// the phone routes that spend refuse while it reads locked.
#include <functional>

namespace qs {

void set_app_lock_probe(std::function<bool()> probe);
bool app_lock_is_locked();

}  // namespace qs
