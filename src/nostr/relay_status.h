#pragma once
// What the owner sees of the local relay: whether the shop server (which
// carries it) runs, how many shop posts it keeps, and the address phones
// outside the shop reach it at through the tunnel.
#include "base/json_fwd.h"

namespace qs::nostr {

// {"running", "events", "url"}; never fails. Loads the post store on its
// first use and has the next save pass write the file.
Json relay_status();

}  // namespace qs::nostr
