#include "lan_sync/lan_sync_commands.h"

#include "commands/registry.h"
#include "lan_sync/lan_apply.h"
#include "lan_sync/lan_devices.h"
#include "lan_sync/lan_load.h"
#include "lan_sync/lan_offer.h"
#include "lan_sync/lan_routes.h"
#include "lan_sync/lan_setup.h"
#include "lan_sync/lan_status.h"
#include "lan_sync/lan_store.h"
#include "net/router.h"
#include "platform/shell.h"
#include "runtime/runtime.h"
#include "shop_server/routes.h"
#include "shop_server/server_start.h"

namespace qs::lan_sync {

namespace {

std::shared_ptr<LanHandle> app_lan_handle() { return lan_handle_of(shop_server::server_state()); }

// The dialog and the words hold their thread: the body goes to the blocking
// pool, and a body that dies there is the one text of a stopped signing.
template <class F>
auto signing_step(F&& body) -> decltype(body()) {
  try {
    return rt_run_blocking(body);
  } catch (...) {
    return fail(std::string(kSignStoppedText));
  }
}

void register_lan_sync_commands(Registry& r) {
  using namespace cmd;
  r.add<LanSyncStatus>("lan_sync_status", at_once,
                       [] { return lan_sync_status(*app_lan_handle(), lan_clock()()); });
  r.add<std::vector<LanPendingDevice>>("lan_pair_pending", at_once, [] { return lan_pair_pending(*app_lan_handle()); });
  // Loading may wait for the load lock and reads files: off the event loop.
  r.add<LanPairOfferAnswer>("lan_pair_offer", task, args(text("storeName")), [](std::string name) {
    return lan_pair_offer(*app_lan_handle(), lan_folder(), name);
  });
  // Waits for the load lock and writes revocation.json: off the event loop.
  r.add<RevocationUpdate>("lan_revocation_update", task, args(value("list")), [](Json list) {
    auto update = apply_revocation_list(*app_lan_handle(), LanFiles(lan_folder()), list, lan_clock()());
    if (update.ok) follow_lan_files(*app_lan_handle(), lan_folder());
    return update;
  });
  // Writes settings.json and loads the key state anew: off the event loop.
  r.add<LanSyncStatus>("lan_sync_switch", task, args(boolean("on")), [](bool on) -> Result<LanSyncStatus> {
    if (auto saved = set_lan_sync_switch(lan_folder(), on); !saved) return std::move(saved).take_error();
    follow_lan_files(*app_lan_handle(), lan_folder());
    return lan_sync_status(*app_lan_handle(), lan_clock()());
  });
  r.add<RevocationUpdate>("lan_list_renew", task, args(app()), [](Shell& shell) -> Result<RevocationUpdate> {
    auto renewed =
        signing_step([&] { return renew_revocation_list(*app_lan_handle(), LanFiles(lan_folder()), shell); });
    if (renewed && renewed.value().ok) follow_lan_files(*app_lan_handle(), lan_folder());
    return renewed;
  });
  // Waits for the node's words (up to 25 s).
  r.add<LanStoreSet>("lan_store_set", task, args(text("storeId")), [](std::string id) -> Result<LanStoreSet> {
    auto set = lan_store_set(id);
    if (set) follow_lan_files(*app_lan_handle(), lan_folder());
    return set;
  });
  r.add<LanPairApproved>("lan_pair_approve", task,
                         args(app(), text("devicePubKey"), text("role"), json_list("knownCerts")),
                         [](Shell& shell, std::string key, std::string role, std::vector<Json> known) {
                           return signing_step([&] {
                             return approve_device(*app_lan_handle(), LanFiles(lan_folder()), shell, key, role, known);
                           });
                         });
  r.add<LanDisconnectAnswer>(
      "lan_device_disconnect", task,
      args(app(), text("deviceId"), text("deviceName"), json_list("knownCerts"), opt_value("knownList")),
      [](Shell& shell, std::string id, std::string name, std::vector<Json> known, std::optional<Json> list) {
        return signing_step([&] {
          return disconnect_device(*app_lan_handle(), LanFiles(lan_folder()), shell, id, name, known,
                                   list ? &*list : nullptr);
        });
      });
}

}  // namespace

Subsystem lan_sync_subsystem() {
  return {.name = "lan_sync",
          .register_commands = register_lan_sync_commands,
          .add_routes = register_lan_routes,
          .install =
              [] {
                shop_server::set_lan_presence(lan_routes_present);
                shop_server::server_start_slots().load_lan_key_state = [](const shop_server::ServerState& state) {
                  follow_lan_files(*lan_handle_of(state), lan_folder());
                };
              },
          // What the set-up saved is read back at start, shop server or not.
          .setup_task = [] { follow_lan_files(*app_lan_handle(), lan_folder()); }};
}

}  // namespace qs::lan_sync
