#pragma once
// Nostr publishing and relays as a subsystem: the commands `nostr_publish`
// and `relay_status`, the shop server's relay and Nostr routes, and the
// relay store's save loop started with the server.
#include "commands/subsystem.h"

namespace qs::nostr {

Subsystem nostr_subsystem();

}  // namespace qs::nostr
