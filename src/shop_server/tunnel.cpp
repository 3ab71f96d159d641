/*
 * Runs one cloudflared child that gives the local shop server a temporary public address. A launch
 * ends leftover clients, spawns a new one, reads the address from its standard error, stores
 * address and process in the slots of tunnel_status, and announces the address from a runtime
 * task. The first successful launch also starts a watchdog loop, which probes the address and,
 * when it does not answer, stops the tunnel and launches again. Settings and announcer are copied
 * out under their own mutexes, so neither mutex is held during slow work.
 */
#include "shop_server/tunnel.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/json.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "base/text_filters.h"
#include "home/app_mode.h"
#include "net/http_client.h"
#include "node/boot.h"
#include "platform/process.h"
#include "runtime/runtime.h"
#include "shop/shop_profile.h"
#include "shop_server/tunnel_status.h"

namespace qs::shop_server {

namespace {

std::mutex g_settings_mu;
// Never destroyed: the tunnel watchdog may still read it as the process ends.
TunnelSettings& tunnel_settings_slot() {
  static NeverDestroyed<TunnelSettings> value;
  return *value;
}

std::mutex g_announce_mu;
// Never destroyed: the tunnel watchdog may still read it as the process ends.
TunnelAnnouncer& announcer_slot() {
  static NeverDestroyed<TunnelAnnouncer> value;
  return *value;
}

// Held over a whole start, so two starts never overlap.
std::mutex g_start_mu;
// Set by the first successful start and never cleared, so one watchdog serves every later stop and
// restart.
std::atomic<bool> g_watchdog_started{false};

constexpr std::size_t kTunnelMaxLines = 80;
// The address comes within the first 80 lines; this is plenty for them.
constexpr std::size_t kTunnelCaptureLimit = 1 << 20;
constexpr auto kTunnelPoll = std::chrono::milliseconds(25);

bool tunnel_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::chrono::steady_clock::time_point tunnel_now(const TunnelSettings& s) {
  return s.now ? s.now() : std::chrono::steady_clock::now();
}

// What can be read of a /proc file; a process that ends meanwhile makes
// the read fail, which leaves what came so far.
std::string proc_text(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  // Read in pieces until the end, because /proc files do not report a usable size beforehand.
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// Gone, or ended and waiting for its parent to reap it.
bool process_ended(pid_t pid) {
  // Signal 0 delivers nothing and only tests for the process. An error other than ESRCH, such as
  // EPERM, means it still exists.
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  const std::string stat = proc_text("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may itself contain ")" or blanks, so the last ")" is the safe anchor.
  // In "812 (cloudflared) Z 1" the state letter stands two characters after it. An empty text
  // means the process vanished after the kill test, and counts as ended.
  const auto close = stat.rfind(')');
  return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// All three must hold: the same user, the exact program name, and the local address as a whole
// argument. Anything unreadable on the way makes the answer false, so a process that cannot be
// identified is left alone.
bool is_stale_client(pid_t pid, uid_t uid, std::string_view local_address) {
  const std::string dir = "/proc/" + std::to_string(pid);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || st.st_uid != uid) return false;
  std::string comm = proc_text(dir + "/comm");
  while (!comm.empty() && tunnel_blank(comm.back())) comm.pop_back();
  if (comm != "cloudflared") return false;
  const std::string cmdline = proc_text(dir + "/cmdline");
  // Arguments in cmdline are separated by NUL bytes, so each search for the next NUL ends one
  // argument.
  std::size_t start = cmdline.find('\0');  // past argv[0]
  while (start != std::string::npos && start + 1 < cmdline.size()) {
    const std::size_t end = cmdline.find('\0', start + 1);
    // Compared whole, so a search for port 879 does not hit a client serving port 8790. Without a
    // closing NUL the rest of the text is the last argument, and the loop then ends.
    if (std::string_view(cmdline).substr(start + 1, end - start - 1) == local_address) return true;
    start = end;
  }
  return false;
}

// Reads the client's standard error until the address shows, reading gives
// up, or the wait runs out.
std::optional<std::string> read_tunnel_address(Child& client, const TunnelSettings& s) {
  const auto start = tunnel_now(s);
  for (;;) {
    // Asked before the output is read: a client that ends in between is noticed on the next turn,
    // so its last lines are still scanned.
    const bool exited = !client.running();
    std::string text = client.captured_err(exited ? std::chrono::milliseconds(1000) : kTunnelPoll);
    // At the capture limit no further text is kept, so waiting for more would be pointless and the
    // text counts as complete.
    const bool ended = exited || text.size() >= kTunnelCaptureLimit;
    TunnelOutputScan scan = scan_tunnel_output(text, ended, s.quick_domain);
    if (scan.address) return scan.address;
    // The clock is checked after the scan, so an address that arrives just as the wait runs out is
    // still used.
    if (scan.gave_up || tunnel_now(s) - start >= s.address_wait) return std::nullopt;
  }
}

// The client at the configured places (the fixed ones unless set).
std::optional<std::string> configured_tunnel_client(const TunnelSettings& s) {
  return s.client_places.empty() ? find_tunnel_client() : find_tunnel_client_in(s.client_places);
}

void tunnel_watchdog() {
  TunnelWatch watch;
  for (;;) {
    // The period is read anew each turn, so changed settings apply from the next sleep. Sleeping
    // first spares a new tunnel an immediate probe.
    std::this_thread::sleep_for(tunnel_settings().watch_period);
    (void)tunnel_watch_round(watch);
  }
}

}  // namespace

TunnelSettings tunnel_settings() {
  std::lock_guard lock(g_settings_mu);
  return tunnel_settings_slot();
}

void set_tunnel_settings(TunnelSettings settings) {
  std::lock_guard lock(g_settings_mu);
  tunnel_settings_slot() = std::move(settings);
}

std::optional<std::string> tunnel_address_in_line(std::string_view line, std::string_view domain) {
  while (!line.empty() && tunnel_blank(line.back())) line.remove_suffix(1);
  // Only the first link in the line is considered; if it lacks the domain, a later one is not
  // tried.
  const std::size_t at = line.find("https://");
  if (at == std::string_view::npos) return std::nullopt;
  std::string candidate = take_until_space_or_bar(line.substr(at));
  // An empty domain is refused explicitly, since searching for the empty text would match every
  // link.
  if (domain.empty() || candidate.find(domain) == std::string::npos) return std::nullopt;
  return candidate;
}

// Has three outcomes: an address, gave_up, or neither, which asks the caller to come back with
// more text. Each call scans from the beginning, so the line limit applies to the client's whole
// output, not to each read.
TunnelOutputScan scan_tunnel_output(std::string_view text, bool ended, std::string_view domain) {
  std::size_t pos = 0;
  for (std::size_t lines = 0; lines < kTunnelMaxLines; ++lines) {
    if (pos >= text.size()) return {.gave_up = ended};
    const std::size_t nl = text.find('\n', pos);
    // An unfinished last line is left for the next call, as it may stop in the middle of the
    // address. Once the output has ended, it is scanned as it stands.
    if (nl == std::string_view::npos && !ended) return {};
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    const std::string_view line = text.substr(pos, end - pos);
    pos = end;
    if (!utf8_valid(line)) return {.gave_up = true};
    if (auto address = tunnel_address_in_line(line, domain)) return {.address = std::move(address)};
  }
  return {.gave_up = true};
}

void end_stale_tunnel_clients(std::string_view local_address, std::chrono::milliseconds grace) {
  std::vector<pid_t> stale;
  const uid_t uid = ::getuid();
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* e = ::readdir(proc)) {
      const std::string name = e->d_name;
      // Only all-digit names under /proc are processes; this also keeps std::stol from throwing on
      // other names.
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(name));
      if (pid != ::getpid() && is_stale_client(pid, uid, local_address)) stale.push_back(pid);
    }
    ::closedir(proc);
  }
  for (pid_t pid : stale) ::kill(pid, SIGTERM);
  // One deadline for the whole list: with a grace of 2000 ms, three stubborn clients take about 2
  // seconds together, not 6.
  const auto until = std::chrono::steady_clock::now() + grace;
  for (pid_t pid : stale) {
    while (!process_ended(pid) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Checked once more, so SIGKILL goes only to a client that outlived the grace.
    if (!process_ended(pid)) ::kill(pid, SIGKILL);
  }
}

BOOST_DESCRIBE_STRUCT(TunnelStarted, (), (url, warning))
const RecordForm<TunnelStarted>& record_form(Tag<TunnelStarted>) {
  static const RecordForm<TunnelStarted> form = described_form<TunnelStarted>("TunnelStarted");
  return form;
}

Result<TunnelStarted> launch_tunnel(std::uint16_t port) {
  // Kept while waiting for the address, so a second caller blocks here and, if the first
  // succeeded, then finds the slot held.
  std::lock_guard start(g_start_mu);
  if (tunnel_process_held()) return fail("이미 켜져 있습니다.");
  const TunnelSettings s = tunnel_settings();
  const std::optional<std::string> program = configured_tunnel_client(s);
  if (!program) return fail("자동 설치는 중지되었습니다. 대표가 확인한 cloudflared를 OS 패키지 관리자로 설치해 주세요.");
  const std::string local = "http://127.0.0.1:" + std::to_string(port);
  // Reached only with an empty slot, so a client matched here is not the one held for the current
  // tunnel.
  end_stale_tunnel_clients(local, s.stale_grace);

  SpawnOptions options;
  options.out = ChildOutput::Discard;
  // The address is read from standard error, and a pipe nobody drains would fill up and block the
  // client.
  options.err = ChildOutput::Capture;  // read to its end; the rest is thrown away
  options.capture_limit = kTunnelCaptureLimit;
  Result<Child> client = spawn_process(*program, {"tunnel", "--url", local, "--no-autoupdate"}, options);
  if (!client) return fail("cloudflared를 실행하지 못했습니다: " + client.message());
  std::optional<std::string> address = read_tunnel_address(client.value(), s);
  if (!address) {
    // Not in the slot yet, so stop_tunnel could not find this client; it has to be ended and
    // reaped here.
    client.value().kill();
    (void)client.value().wait();
    return fail(std::string(kTunnelNoAddressText));
  }
  set_tunnel_url(*address);
  set_tunnel_process(std::move(client.value()));
  announce_tunnel_address(*address);
  // exchange returns the earlier value, so only the first start to get here spawns the loop.
  if (!g_watchdog_started.exchange(true)) rt_spawn(tunnel_watchdog);

  return TunnelStarted{.url = *address, .warning = std::string(kTunnelWarning)};
}

bool tunnel_running() { return tunnel_process_held(); }

void set_tunnel_announcer(TunnelAnnouncer announce) {
  std::lock_guard lock(g_announce_mu);
  announcer_slot() = std::move(announce);
}

void announce_tunnel_address(const std::optional<std::string>& address) {
  const Json shop = shop::load_shop_json();
  const auto it = shop.find("chain_asset");
  if (it == shop.end() || !it->is_string()) return;
  std::string asset(trim_unicode_ws(it->get_ref<const std::string&>()));
  if (asset.empty()) return;
  TunnelAnnouncer announce;
  {
    std::lock_guard lock(g_announce_mu);
    // Copied under the lock and called outside it, so a slow announcer cannot hold up
    // set_tunnel_announcer.
    announce = announcer_slot();
  }
  if (!announce) return;
  // The task may outlive this call, so it owns its copies of the asset and the address; no address
  // becomes the empty text.
  rt_spawn([announce, asset = std::move(asset), text = address.value_or("")] { announce(asset, text); });
}

void stop_tunnel() {
  if (std::optional<Child> client = take_tunnel_process()) {
    client->kill();
    (void)client->wait();
  }
  set_tunnel_url(std::nullopt);
  announce_tunnel_address(std::nullopt);
}

bool tunnel_address_answers(const std::string& address, std::chrono::milliseconds limit) {
  const HttpResponse r = http_send({.url = address, .timeout = limit, .connect_timeout = limit, .max_body = 1 << 20});
  // A body over the 1 MiB limit still proves that something answered.
  return r.ok() || r.failure == HttpFailure::BodyTooLarge;
}

TunnelWatchOutcome tunnel_watch_round(TunnelWatch& watch) {
  // Adds a fixed 5 whatever watch_period is, and idle rounds count too. A tunnel started midway
  // can thus get its first refresh before nine rounds of its own: after 45 the counter returns to
  // 0.
  watch.minutes += 5;
  const bool refresh = watch.minutes >= 45;
  if (refresh) watch.minutes = 0;
  // tunnel_state also drops a client that has ended, so the restart below is reached when the
  // client was still running but its address did not answer.
  if (!tunnel_state().running) return TunnelWatchOutcome::Idle;
  const std::optional<std::string> address = tunnel_url();
  if (!address) return TunnelWatchOutcome::Idle;
  if (tunnel_address_answers(*address, tunnel_settings().probe_limit)) {
    if (!refresh) return TunnelWatchOutcome::Alive;
    announce_tunnel_address(*address);
    return TunnelWatchOutcome::Refreshed;
  }
  log_line("tunnel", "알린 주소가 죽었습니다. 새로 잡습니다: " + *address);
  // Must come first, because launch_tunnel refuses while the slot holds a client. It also
  // announces the shop offline until a new address is found.
  stop_tunnel();
  Result<TunnelStarted> again = launch_tunnel(tunnel_settings().shop_port);
  if (!again) {
    log_line("tunnel", "다시 잡지 못했습니다: " + again.message());
    return TunnelWatchOutcome::RestartFailed;
  }
  log_line("tunnel", "새 주소로 알립니다: " + again.value().url);
  return TunnelWatchOutcome::Restarted;
}

void install_tunnel() {
  // The settings are read inside the hooks, so each call uses those in force at that moment.
  node::set_boot_hooks({.tunnel_status = [] { return record_json(tunnel_state_with(configured_tunnel_client(tunnel_settings()))); },
                        // The boot asks for the shop server's port, which is the setting's.
                        .launch_tunnel = [](int) { return record_result(launch_tunnel(tunnel_settings().shop_port)); }});
  on_app_mode_stored([](std::string_view mode) {
    // Asked first because stop_tunnel announces the shop offline even when nothing runs.
    if (mode == "wallet" && tunnel_running()) stop_tunnel();
  });
}

}  // namespace qs::shop_server
