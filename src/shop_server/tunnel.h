#pragma once
// The outside tunnel: one cloudflared quick tunnel to the shop server for
// the whole run, its temporary public address, the announcement of that
// address and the watchdog that replaces a tunnel whose address died.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::shop_server {

inline constexpr std::string_view kTunnelWarning =
    "이 주소는 임시입니다. 앱이나 터널을 다시 켜면 주소가 바뀌고, 이미 올린 링크는 열리지 않습니다.";
inline constexpr std::string_view kTunnelNoAddressText = "주소를 받지 못했습니다. 인터넷 연결을 확인해 주세요.";

struct TunnelSettings {
  // The quick-tunnel domain that marks the client's public address.
  std::string quick_domain = "trycloudflare.com";
  // Where the client is looked for; empty: the fixed places.
  std::vector<std::filesystem::path> client_places;
  // With no address by then the client is ended and the start fails: a
  // client that neither prints nor ends would hold the start forever.
  std::chrono::milliseconds address_wait{60000};
  // The clock of that wait; empty: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> now;
  // A stale client gets this long after SIGTERM before SIGKILL.
  std::chrono::milliseconds stale_grace{2000};
  std::chrono::milliseconds watch_period{300000};
  // The shop server's port: the watchdog always restarts on it, whatever
  // port the first start used.
  std::uint16_t shop_port = 8790;
  std::chrono::milliseconds probe_limit{8000};
};
TunnelSettings tunnel_settings();
void set_tunnel_settings(TunnelSettings settings);

struct TunnelStarted {
  std::string url;
  std::string warning;
};
const RecordForm<TunnelStarted>& record_form(Tag<TunnelStarted>);

// Starts the client against http://127.0.0.1:<port> and waits for its
// public address, or the failure text. One start at a time.
Result<TunnelStarted> launch_tunnel(std::uint16_t port);

// Ends the tunnel client (SIGKILL, reaped), forgets the public address and
// announces the shop offline. Stopping when nothing runs still does the
// last two. Never fails.
void stop_tunnel();

// The process slot holds a client (whether it still lives is not asked).
bool tunnel_running();

// The public address in one line of the client's output: the text from
// the line's first "https://" up to a blank or "|", when it holds the
// quick-tunnel domain.
std::optional<std::string> tunnel_address_in_line(std::string_view line, std::string_view domain);

// Reading the client's standard error so far: the address, or whether
// reading has given up (80 lines, the end, or a line that is not UTF-8).
struct TunnelOutputScan {
  std::optional<std::string> address;
  bool gave_up = false;
};
TunnelOutputScan scan_tunnel_output(std::string_view text, bool ended, std::string_view domain);

// Ends every cloudflared of this user that was given `local_address` as
// an argument: SIGTERM, then SIGKILL after `grace`.
void end_stale_tunnel_clients(std::string_view local_address, std::chrono::milliseconds grace);

// Where the address (the empty text: offline) is announced for the shop's
// chain asset; empty until the shop listing fills it. Runs on the runtime.
using TunnelAnnouncer = std::function<void(const std::string& asset, const std::string& address)>;
void set_tunnel_announcer(TunnelAnnouncer announce);
// Announces for shop.json's trimmed "chain_asset"; without one, nothing.
// Returns at once.
void announce_tunnel_address(const std::optional<std::string>& address);

// One watchdog round after its sleep. The minutes counter makes every
// ninth round a refresh round.
struct TunnelWatch {
  std::uint32_t minutes = 0;
};
enum class TunnelWatchOutcome { Idle, Alive, Refreshed, Restarted, RestartFailed };
TunnelWatchOutcome tunnel_watch_round(TunnelWatch& watch);
// Any answer from the address, whatever its status, counts as alive.
bool tunnel_address_answers(const std::string& address, std::chrono::milliseconds limit);

// The wiring: the boot's tunnel steps and the stop when the mode becomes
// "wallet".
void install_tunnel();

}  // namespace qs::shop_server
