#pragma once
// Starting the local shop server and the links the phones scan.
//
// The start binds the port first (so a second program on it is found at
// once) but accepts only after the saved orders and order state are back,
// so no request sees a half-restored till; connections made meanwhile wait
// in the listen backlog. A later start in the same process meets the port
// in use, probes it, and only answers the links again.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "net/http_server.h"
#include "shop_server/gates.h"
#include "shop_server/server_state.h"

namespace qs::shop_server {


// Work of other subsystems that the start runs. An empty slot is skipped.
struct ServerStartSlots {
  std::function<void(const ServerState&)> load_lan_key_state;
  // Periodic duties for the life of the process; each is started at most
  // once per process (the first start that finds it filled).
  std::function<void()> relay_store_saver;
  std::function<void()> devfee_payer;
  std::function<void()> held_back_watch;
  std::function<void()> clean_restore_open_temp;
  // The saved claims (answer with "orders") and the till's order state,
  // filled by the orders module (tests put doubles here).
  std::function<Json(const ServerState&)> load_orders;
  std::function<void(const ServerState&)> load_order_state;
  std::function<void()> start_pairing_channel;
  // The public half of the shop seal key, 32 bytes, or its failure text;
  // the shop seal key file when empty (tests put a double here).
  std::function<Result<std::string>()> shop_seal_public_key;
};
ServerStartSlots& server_start_slots();

struct ServerStartOptions {
  std::string address = "0.0.0.0";
  uint16_t port = kShopServerPort;
  std::chrono::milliseconds probe_time{2000};
  // Where the phones find this computer; local_lan_address when unset.
  std::function<std::optional<std::string>()> lan_address;
};

// The HTTP server's limits for the shop: the defaults, with the tunnel's
// forwarded clients each counted under their own address.
HttpServerLimits shop_server_limits();

// True once this process bound the port, or the probe found a server
// whose "/api/relay" answers something other than 404.
bool server_running();
// Changes with every start and stop of this process's server, so that work
// kept for one run of it ends with that run.
uint64_t server_run();

// The three phone-app links' shared form.
std::string phone_link(std::string_view address, uint16_t port, std::string_view path, std::string_view token,
                       const std::optional<std::string>& seal_key_hex);
// The staff and scanner links.
std::pair<std::string, std::string> staff_scan_links(std::string_view address, std::string_view staff_token,
                                                     std::string_view scanner_token,
                                                     const std::optional<std::string>& seal_key_hex,
                                                     uint16_t port = kShopServerPort);

// How phones reach the started server.
struct ServerStarted {
  bool running = true;
  uint16_t port = 0;
  std::string customer_url, platform_url, staff_url;
  bool credentials_renewed = false;
  std::string connection_note;  // empty unless the credentials were renewed
  std::string scan_url, admin_url, ip;
};
const RecordForm<ServerStarted>& record_form(Tag<ServerStarted>);

// The whole start; the connection information or a Korean failure text.
Result<ServerStarted> start_server_task(const ServerState& state, const ServerStartOptions& options = {});

// The command: a start on the registered state.
Result<ServerStarted> start_phone_server();

// The start-up run: one start, a failure logged.
void server_autostart();
// The setup step's start: waits until a mode is in effect, then starts the
// server unless it is the wallet mode. Cancelled at exit.
void phone_server_autostart();
void phone_server_autostart_cancel();
void phone_server_autostart_reset_for_tests();
// Where the start-up run and the command bind (tests use a free port).
void set_server_start_options_for_tests(ServerStartOptions options);
// The port they bind: kShopServerPort unless a test chose another.
uint16_t shop_server_port();

// Ends this process's server (tests start several in one process).
void stop_server_for_tests();
// A server a test serves itself counts as this process's running server
// (its run ends at false), so the work kept for a run goes on meanwhile.
void set_server_served_for_tests(bool running);
// Lets the periodic duties start again (tests).
void reset_periodic_flags_for_tests();

}  // namespace qs::shop_server
