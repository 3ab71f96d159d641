/*
 * Connects the local shop server to the rest of the program through one Subsystem record: desk
 * commands, HTTP routes, and the steps for install, setup and exit. The command handlers are thin
 * and hand their arguments, often with the shared state, to the functions that do the work. The
 * install step registers that state before it sets up the tunnel, and the setup task later starts
 * the server on it.
 */
#include "shop_server/shop_server_commands.h"

#include "base/json.h"
#include "commands/registry.h"
#include "home/paths.h"
#include "platform/shell.h"
#include "shop/share_links.h"
#include "shop_server/core_routes.h"
#include "shop_server/desk_publish.h"
#include "shop_server/lan_addresses.h"
#include "shop_server/table_qr.h"
#include "shop_server/sealed_route.h"
#include "shop_server/server_start.h"
#include "shop_server/server_state.h"
#include "shop_server/shop_seal.h"
#include "shop_server/tokens.h"
#include "shop_server/tunnel.h"
#include "shop_server/tunnel_status.h"

namespace qs::shop_server {

namespace {

void register_shop_server_commands(Registry& r) {
  using namespace cmd;
  // Runs as a task because a start can wait on the port probe, 2000 ms by default, and also
  // restores the saved orders.
  r.add<ServerStarted>("start_phone_server", task, [] { return start_phone_server(); });
  // The state is fetched inside each handler, not captured at registration, so a command works on
  // whatever state is registered when it is called.
  r.add<AddressCheck>("address_check", at_once, [] { return address_check(server_state()); });
  r.add<std::vector<std::string>>("all_local_ips", at_once, [] { return all_local_ips(); });
  r.add<std::string>("now_ip", at_once, [] { return now_ip(); });
  r.add<TableSheet>("table_qr_sheet", at_once, args(text("ip"), text_list("tables")),
                    [](std::string ip, std::vector<std::string> tables) {
                      // The opener is passed in, so table_qr_sheet itself does not depend on how
                      // the desktop opens a file.
                      return table_qr_sheet(server_state(), ip, tables, [](const std::filesystem::path& p) {
                        return spawn_xdg_open(path_text(p));
                      });
                    });
  r.add<void>("publish_shop", at_once, args(value("shop"), text("aiProvider")),
              [](Json shop, std::string provider) { publish_shop(server_state(), std::move(shop), provider); });
  // The result carries the switch as read back from the settings file, which the desk can show in
  // place of its own guess.
  r.add<SealBlock>("shop_seal_block_set", at_once, args(boolean("on")), [](bool on) { return shop_seal_block_set(on); });
  r.add<SealState>("shop_seal_state", at_once, [] { return shop_seal_state(server_state()); });
  // Installs nothing: each call fails with a text that asks the owner to install through the
  // system's package manager.
  r.add<void>("tunnel_install", task, [] {
    return Status(fail("자동 설치는 꺼져 있습니다. 대표가 공식 버전·체크섬을 확인한 뒤 OS 패키지 관리자로 설치해 주세요."));
  });
  // The only command here that also carries while_locked; the commands that start, stop or change
  // something do not.
  r.add<TunnelStatus>("tunnel_status", at_once | while_locked, [] { return tunnel_state(); });
  // Waits up to a minute for the client's address: never on the window's thread.
  r.add<TunnelStarted>("tunnel_start", task, args(u16("port")), [](std::uint16_t port) { return launch_tunnel(port); });
  r.add<void>("tunnel_stop", at_once, [] { stop_tunnel(); });
  r.add<PhonesLoggedOut>("logout_all_phones", at_once, [] { return logout_all_phones(server_state()); });
  r.add<void>("rotate_role_token", at_once, args(text("role")),
        [](std::string role) { return rotate_role_token(server_state(), role); });
  r.add<bool>("remote_admin_get", at_once, [] { return remote_admin_get(server_state()); });
  r.add<RemoteAdmin>("remote_admin_set", at_once, args(boolean("on")), [](bool on) { return remote_admin_set(server_state(), on); });
}

}  // namespace

Subsystem shop_server_subsystem() {
  return {.name = "shop_server",
          .register_commands = register_shop_server_commands,
          .add_routes =
              [] {
                register_core_route_handlers();
                register_sealed_route();
              },
          .install =
              [] {
                // The one state of this run, before any task can ask for it.
                register_server_state(build_server_state());
                install_tunnel();
                // The shop's public address follows the tunnel's.
                shop::set_tunnel_address_reader([] { return tunnel_url(); });
              },
          .setup_task = phone_server_autostart,
          .exit =
              [] {
                // The waiting autostart is cancelled before the tunnel is stopped, so it does not
                // go on to start a server during the exit.
                phone_server_autostart_cancel();
                stop_tunnel();
              }};
}

}  // namespace qs::shop_server
