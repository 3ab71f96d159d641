#pragma once
// Stopping the services this program started, at the owner's request and
// at exit, and the service commands' bodies.
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"

namespace qs::node {

// Asks our node to stop and waits for it (up to 20 s), then ends every
// child in the started list and empties it. The node is never killed: a
// node still running then gets one SIGTERM (its own orderly shutdown) and
// is left to finish. The IPFS daemon gets SIGTERM, then SIGKILL after 5 s.
// {stopped: [names in list order]}. Blocks; never fails.
Json services_stop();
// Ends and forgets every child of that name; nothing for "node".
void stop_child(std::string_view name);
// The exit step: "stop" to a node we started, a pause, then services_stop
// (during a wallet rescan only the IPFS daemon is ended).
void services_shutdown();

// Command bodies.
Json open_shop();
Json services_start(const std::optional<std::string>& only);
Json services_status();

}  // namespace qs::node
