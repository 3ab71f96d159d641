/*
 * Bundles the Nostr commands, the routes and the relay store's save loop into one Subsystem value
 * made of callbacks; nothing runs until the holder of that value calls them.
 */
#include "nostr/nostr_commands.h"

#include "base/json.h"
#include "commands/registry.h"
#include "nostr/nostr_routes.h"
#include "nostr/relay_publish.h"
#include "nostr/relay_status.h"
#include "nostr/relay_store.h"
#include "shop_server/server_start.h"

namespace qs::nostr {

namespace {

void register_nostr_commands(Registry& r) {
  using namespace cmd;
  // The interface signed the event itself; the core only sends it on.
  r.add<PublishOutcome>("nostr_publish", task, args(value("event")), [](Json event) { return publish_event(event); });
  r.add<RelayStatus>("relay_status", at_once | while_locked, [] { return relay_status(); });
}

}  // namespace

Subsystem nostr_subsystem() {
  // `install` only puts a callback into the server start's slot; relay_save_loop itself is not
  // entered here.
  return {.name = "nostr",
          .register_commands = register_nostr_commands,
          .add_routes = register_nostr_routes,
          .install = [] { shop_server::server_start_slots().relay_store_saver = [] { relay_save_loop(); }; }};
}

}  // namespace qs::nostr
