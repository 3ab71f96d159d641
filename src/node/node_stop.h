#pragma once
// Stopping the services this program started, at the owner's request and
// at exit, and the service commands' bodies.
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "base/record.h"
#include "node/node_start.h"
#include "node/service_health.h"

namespace qs::node {

// Asks our node to stop and waits for it (up to 20 s), then ends every
// child in the started list and empties it. The node is never killed: a
// node still running then gets one SIGTERM (its own orderly shutdown) and
// is left to finish. The IPFS daemon gets SIGTERM, then SIGKILL after 5 s.
// The names of the children ended, in list order. Blocks; never fails.
struct ServicesStopped {
  std::vector<std::string> stopped;
};
const RecordForm<ServicesStopped>& record_form(Tag<ServicesStopped>);
ServicesStopped services_stop();
// Ends and forgets every child of that name; nothing for "node".
void stop_child(std::string_view name);
// The exit step: "stop" to a node we started, a pause, then services_stop
// (during a wallet rescan only the IPFS daemon is ended).
void services_shutdown();

// What the start did and the health a moment later.
struct ShopOpened {
  StartReport services;
  ServiceHealth health;
};
const RecordForm<ShopOpened>& record_form(Tag<ShopOpened>);

// Command bodies.
ShopOpened open_shop();
StartReport services_start(const std::optional<std::string>& only);
ServiceProbe services_status();

}  // namespace qs::node
