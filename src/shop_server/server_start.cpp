/*
 * Starts the shop server and builds the links that phones open. start_server_task renews tokens,
 * builds the router, binds the port, restores saved orders, and only then lets the listener
 * accept; the links come last, from the tokens and the seal key. Both start_phone_server and
 * server_autostart run it with a copy of the stored options, while phone_server_autostart first
 * waits for an app mode to be chosen. Process-wide atomics hold the running state, a run counter
 * and the flags that keep background duties from being spawned twice.
 */
#include "shop_server/server_start.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "base/heap.h"
#include "base/json.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "home/app_mode.h"
#include "net/http_client.h"
#include "net/http_server.h"
#include "net/http_status.h"
#include "node/node_process.h"
#include "node_rpc/loopback_http.h"
#include "runtime/runtime.h"
#include "shop_server/lan_addresses.h"
#include "shop_server/routes.h"
#include "shop_server/shop_seal.h"
#include "shop_server/tokens.h"

namespace qs::shop_server {

namespace {

std::atomic<bool> g_running{false};
// Goes up at every bind attempt, and also at the stop and override made for tests, so a caller
// comparing two readings can tell that the server state was touched in between.
std::atomic<uint64_t> g_run{0};

// The servers this process started; they run until the process ends.
std::mutex g_servers_mu;
// Never destroyed, nor the servers it holds: their lanes serve until the process ends.
std::vector<std::shared_ptr<HttpServer>>& started_servers() {
  static NeverDestroyed<std::vector<std::shared_ptr<HttpServer>>> value;
  return *value;
}

std::atomic<bool> g_relay_saver_started{false};
std::atomic<bool> g_devfee_payer_started{false};
std::atomic<bool> g_held_back_started{false};

void start_once(std::atomic<bool>& started, const std::function<void()>& duty) {
  // An empty duty returns before the flag is touched, so a later start with the slot filled can
  // still launch it. exchange returns the old value, so of two callers at once just one spawns.
  if (!duty || started.exchange(true)) return;
  rt_spawn(duty);
}

constexpr std::string_view kNoRandomText = "이 컴퓨터에서 안전한 임의 값을 만들지 못해 원격 접속을 켜지 않았습니다.";

std::string port_text(uint16_t port) { return std::to_string(port); }

// Steps after the bind never end the start; a slot that throws is logged.
template <class F>
void run_step(std::string_view what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    log_line("phone", std::string(what) + ": " + e.what());
  }
}

}  // namespace

ServerStartSlots& server_start_slots() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<ServerStartSlots> slots;
  return *slots;
}

HttpServerLimits shop_server_limits() {
  HttpServerLimits limits;
  limits.forwarded_client = [](const ServerRequest& request) {
    // A request without a forwarded address yields nothing; otherwise the address is replaced by
    // its client_key form before the server uses it.
    std::optional<std::string> client = forwarded_client_address(request);
    if (client) *client = client_key(*client);
    return client;
  };
  limits.request_class = route_request_class;
  return limits;
}

bool server_running() { return g_running.load(); }

uint64_t server_run() { return g_run.load(); }

// With path "/scan", token "abc" and key "0f" the link ends in /scan#t=abc&k=0f; without a key it
// ends in #t=abc. The pieces are joined without escaping, so they must already fit into a link.
std::string phone_link(std::string_view address, uint16_t port, std::string_view path, std::string_view token,
                       const std::optional<std::string>& seal_key_hex) {
  std::string out = "quillstone-shop://";
  out.append(address).append(":").append(port_text(port)).append(path).append("#t=").append(token);
  if (seal_key_hex) out.append("&k=").append(*seal_key_hex);
  return out;
}

// Staff comes first and scan second; start_server_task unpacks the pair in that order.
std::pair<std::string, std::string> staff_scan_links(std::string_view address, std::string_view staff_token,
                                                     std::string_view scanner_token,
                                                     const std::optional<std::string>& seal_key_hex, uint16_t port) {
  return {phone_link(address, port, "/staff", staff_token, seal_key_hex),
          phone_link(address, port, "/scan", scanner_token, seal_key_hex)};
}

BOOST_DESCRIBE_STRUCT(ServerStarted, (),
                      (running, port, customer_url, platform_url, staff_url, credentials_renewed, connection_note,
                       scan_url, admin_url, ip))
const RecordForm<ServerStarted>& record_form(Tag<ServerStarted>) {
  using S = ServerStarted;
  static const RecordForm<S> form = described_form<S>("ServerStarted");
  return form;
}

Result<ServerStarted> start_server_task(const ServerState& state, const ServerStartOptions& options) {
  // A copy, so slots changed while this start runs do not affect it.
  const ServerStartSlots slots = server_start_slots();
  const uint16_t port = options.port;

  // 1-2
  auto renewed = renew_tokens_if_expired(state);
  if (!renewed) return std::move(renewed).take_error();
  const bool credentials_renewed = renewed.value();
  // Without an owner token there is nothing to guard the admin link with, so the start ends before
  // the port is touched.
  if (state.owner_token->get().empty()) return fail(std::string(kNoRandomText));

  // 3-4
  if (slots.load_lan_key_state) slots.load_lan_key_state(state);
  auto router = std::make_shared<const Router>(build_router(state));

  // 5-7: bind now, accept after the restore below.
  g_running = false;
  ++g_run;
  log_line("phone", "bind 시작 " + port_text(port));
  std::optional<HttpListener> listener;
  {
    HttpListener bound = HttpListener::bind(options.address, port);
    if (bound.ok()) {
      // Reported as running from the bind on, although connections are accepted only after the
      // restore.
      g_running = true;
      listener.emplace(std::move(bound));
    } else if (bound.error_number() == EADDRINUSE) {
      // A taken port may belong to a shop server that is already up. A 2xx from /api/shop is read
      // as that; any other outcome is treated as a foreign program and ends the start.
      HttpResponse shop = loopback_request({.port = port, .path = "/api/shop", .limit = options.probe_time});
      if (!shop.ok() || shop.status < 200 || shop.status > 299)
        return fail(port_text(port) + " 포트를 다른 프로그램이 쓰고 있습니다. 그 프로그램을 끄고 다시 켜세요.");
      HttpResponse relay = loopback_request({.port = port, .path = "/api/relay", .limit = options.probe_time});
      // Any answer but 404 counts, so a 401 from /api/relay still means running, while a failed
      // connection does not.
      g_running = relay.ok() && http_status_from_wire(relay.status) != HttpStatus::not_found;
      // The server already on the port does the serving, so this router is dropped; listener stays
      // empty and the accept step below is skipped.
      router.reset();
    } else {
      return fail(port_text(port) + " 포트를 열지 못했습니다: " + std::strerror(bound.error_number()));
    }
  }
  log_line("phone", "bind 끝, 주소 읽는 중");

  // 9-12
  start_once(g_relay_saver_started, slots.relay_store_saver);
  start_once(g_devfee_payer_started, slots.devfee_payer);
  start_once(g_held_back_started, slots.held_back_watch);
  // Leftovers are cleared before the orders are read, and the order state is loaded after them.
  if (slots.clean_restore_open_temp) run_step("restore leftovers", slots.clean_restore_open_temp);
  if (slots.load_orders) {
    run_step("orders", [&] {
      const Json answer = slots.load_orders(state);
      // The shape is checked before size is taken, so an answer without an orders array, or with
      // an empty one, is passed over without a log line.
      if (answer.is_object() && answer.contains("orders") && answer["orders"].is_array() &&
          !answer["orders"].empty())
        log_line("phone", "지난 주문 " + std::to_string(answer["orders"].size()) + "건을 되읽었습니다");
    });
  }
  if (slots.load_order_state) run_step("order state", [&] { slots.load_order_state(state); });

  // Accept only now: the till is restored.
  if (listener) {
    // The router is still set here, because it is reset only in the branch that leaves listener
    // empty.
    auto server = HttpServer::serve(std::move(*listener), std::move(router), shop_server_limits());
    std::lock_guard lock(g_servers_mu);
    started_servers().push_back(std::move(server));
  }

  // 13-15
  if (slots.start_pairing_channel) run_step("pairing channel", slots.start_pairing_channel);
  const std::string ip =
      (options.lan_address ? options.lan_address() : local_lan_address()).value_or(std::string("127.0.0.1"));
  state.printed_address->set(ip);
  log_line("phone", "주소 " + ip + ", 토큰 읽는 중");

  // 16-18
  std::string staff, scanner;
  // A role missing from the map leaves its string empty, and its link is still built, with nothing
  // after t=.
  state.role_tokens->with([&](const std::map<std::string, std::string>& roles) {
    if (auto it = roles.find("staff"); it != roles.end()) staff = it->second;
    if (auto it = roles.find("scanner"); it != roles.end()) scanner = it->second;
  });
  std::optional<std::string> seal_hex;
  {
    auto key = slots.shop_seal_public_key ? slots.shop_seal_public_key() : shop_seal_public_key();
    // A 32-byte key becomes 64 hex digits in the links. Without a key the start goes on and the
    // links leave out the &k= part.
    if (key && key.value().size() == 32)
      seal_hex = hex_encode(key.value());
    else if (!key)
      log_line("phone", "봉함 키 없음: " + key.message());
  }
  auto [staff_url, scan_url] = staff_scan_links(ip, staff, scanner, seal_hex, port);
  const std::string admin_url = phone_link(ip, port, "/admin", state.owner_token->get(), seal_hex);

  return ServerStarted{
      .running = true,
      .port = port,
      .customer_url = "http://" + ip + ":" + port_text(port) + "/",
      .platform_url = "http://" + ip + ":" + port_text(port) + "/shops",
      .staff_url = staff_url,
      .credentials_renewed = credentials_renewed,
      .connection_note = credentials_renewed
                             ? "연결 열쇠가 만료되어 새로 만들었습니다. Quillstone 폰 앱에서 새 QR을 다시 찍어 주세요."
                             : "",
      .scan_url = scan_url,
      .admin_url = admin_url,
      .ip = ip};
}

namespace {

std::mutex g_options_mu;
ServerStartOptions& start_options() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<ServerStartOptions> options;
  return *options;
}
// Returns a copy made under the lock, so a start can run for long without holding g_options_mu.
ServerStartOptions current_start_options() {
  std::lock_guard lock(g_options_mu);
  return start_options();
}

// Stays set once raised, so a later phone_server_autostart returns at its first check until the
// reset clears it.
std::atomic<bool> g_autostart_cancel{false};

}  // namespace

void set_server_start_options_for_tests(ServerStartOptions options) {
  std::lock_guard lock(g_options_mu);
  start_options() = std::move(options);
}

uint16_t shop_server_port() { return current_start_options().port; }

Result<ServerStarted> start_phone_server() { return start_server_task(server_state(), current_start_options()); }

void server_autostart() {
  auto started = start_server_task(server_state(), current_start_options());
  if (!started) log_line("phone", "자동 시작 실패: " + started.message());
}

QS_HOT_IDLE void phone_server_autostart() {
  // A fresh computer has no mode yet: the shop is served once the owner
  // has chosen one, in every mode but the wallet mode, whose card promises
  // no shop server.
  const AppModeFiles files = app_mode_files();
  // The mode is read again on each round, and the cancel flag is tested before it. A cancel
  // therefore takes effect after the current sleep at the latest, but does not interrupt a start
  // already under way. Once a mode is chosen the loop ends for good; choosing wallet and switching
  // later does not start the server from here.
  for (AppMode mode = read_app_mode(files);; mode = read_app_mode(files)) {
    if (g_autostart_cancel.load()) return;
    if (mode.chosen) {
      if (mode.mode != "wallet") server_autostart();
      return;
    }
    node::supervision_sleep(node::supervision_timings().mode_poll);
  }
}

void phone_server_autostart_cancel() { g_autostart_cancel = true; }

void phone_server_autostart_reset_for_tests() { g_autostart_cancel = false; }

void stop_server_for_tests() {
  std::vector<std::shared_ptr<HttpServer>> servers;
  {
    std::lock_guard lock(g_servers_mu);
    // The list is swapped out under the lock and stopped outside it, so g_servers_mu is not held
    // while the servers shut down.
    servers.swap(started_servers());
  }
  for (auto& s : servers) s->stop();
  g_running = false;
  ++g_run;
}

void set_server_served_for_tests(bool running) {
  g_running = running;
  ++g_run;
}

// Clears the flags only. Duties already spawned keep running, and the next start spawns them once
// more.
void reset_periodic_flags_for_tests() {
  g_relay_saver_started = false;
  g_devfee_payer_started = false;
  g_held_back_started = false;
}

}  // namespace qs::shop_server
