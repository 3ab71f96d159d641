#pragma once
// The shop's public identity: the signboard key, the shop card on the
// relays, the store key's signing, and the shop's other computers with the
// asset files they keep for each other.
#include "commands/subsystem.h"

namespace qs::shop_keys {

Subsystem shop_keys_subsystem();

}  // namespace qs::shop_keys
