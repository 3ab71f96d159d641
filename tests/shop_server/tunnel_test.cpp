// The outside tunnel against a stand-in cloudflared (tests/support/cloudflared).
#include "shop_server/tunnel.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/record_write.h"
#include "home/app_mode.h"
#include "node/boot.h"
#include "platform/process.h"
#include "shop_server/tunnel_status.h"
#include "support/app_test_env.h"
#include "support/loopback_server.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs::shop_server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kSimUrl = "https://quiet-river-4411.trycloudflare.com";

fs::path sim_client() { return fs::path(QS_SOURCE_DIR) / "tests/support/cloudflared"; }

// Signal 0 delivers nothing and only asks whether the process exists. An ended child that nobody
// has waited for still exists, so true means that it was reaped as well.
bool pid_gone(int pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// What the announcer was asked, in order: (asset, address).
struct Announced {
  // Announcements arrive from other threads while the test looks on. get() copies the list under
  // the lock, so a test can index its copy freely.
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> calls;
  std::vector<std::pair<std::string, std::string>> get() {
    std::lock_guard lock(mu);
    return calls;
  }
  std::size_t count() { return get().size(); }
};

class Tunnel : public ::testing::Test {
 protected:
  void SetUp() override {
    TunnelSettings s;
    s.client_places = {sim_client()};
    // How long a stale client has to go by itself before it is killed; kept short so that the
    // stubborn one does not slow the test.
    s.stale_grace = 300ms;
    set_tunnel_settings(s);
    // The lambda holds its own shared_ptr, so an announcement that arrives after the fixture is
    // gone still has a record to write to.
    set_tunnel_announcer([a = announced_ptr_](const std::string& asset, const std::string& address) {
      std::lock_guard lock(a->mu);
      a->calls.emplace_back(asset, address);
    });
    // The asset is padded with blanks on purpose: the tests expect CAFE_ONE, so they check the
    // trimming as well.
    write_shop(R"({"name":"Cafe","chain_asset":"  CAFE_ONE "})");
  }
  void TearDown() override {
    // Stopping a tunnel announces it as offline, so the announcer is taken away first. The
    // settings go back to their defaults last, once the client has been stopped under the test's
    // own.
    set_tunnel_announcer(nullptr);
    stop_tunnel();
    set_tunnel_settings({});
  }
  void write_shop(const std::string& json) {
    ASSERT_TRUE(write_file_atomic(home_.path() / "shop.json", json));
  }
  // One entry per client start: {pid, args}.
  std::vector<Json> client_starts() {
    std::vector<Json> out;
    // Before the first start there is no such file; the stream then fails at once and the list is
    // empty.
    std::ifstream in(args_file_);
    // A line still being written does not parse yet.
    for (std::string line; std::getline(in, line);)
      if (auto entry = json_parse(line)) out.push_back(std::move(*entry));
    return out;
  }
  // Spawns the stand-in directly, as a client left over from an earlier run.
  Child leftover(const std::string& mode, const std::string& local) {
    // Counted before the spawn, so that the wait below ends on this client's line and not on an
    // earlier one.
    const std::size_t before = client_starts().size();
    // The child gets its environment when it is spawned, so the mode can go back to its former
    // value when this function returns.
    test::ScopedEnv m("QS_TUNNEL_SIM", mode);
    // These are the arguments the launcher itself passes, which makes the process look like an
    // earlier client for that local address.
    auto c = spawn_process(sim_client(), {"tunnel", "--url", local, "--no-autoupdate"});
    EXPECT_TRUE(c) << c.message();
    // Its line is written once it runs under its name, signals set.
    EXPECT_TRUE(test::eventually([&] { return client_starts().size() > before; }));
    return std::move(c.value());
  }

  static std::string local(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

  // Ports of their own, so that runs side by side never take each other's
  // clients for stale ones.
  const uint16_t port_ = static_cast<uint16_t>(test::free_loopback_port());
  const uint16_t other_port_ = static_cast<uint16_t>(test::free_loopback_port());
  test::TempDir home_{"qs-tunnel"};
  test::ScopedEnv env_{"QUORN_DOROD_HOME", home_.path().string()};
  // Members are constructed in the order they are declared, so home_ has to stand above this path
  // and the variables built from it.
  fs::path args_file_ = home_.path() / "client-args.jsonl";
  test::ScopedEnv args_env_{"QS_TUNNEL_SIM_ARGS", args_file_.string()};
  test::ScopedEnv mode_env_{"QS_TUNNEL_SIM", "box"};
  // Shared with the announcement tasks, which may outlive the test.
  std::shared_ptr<Announced> announced_ptr_ = std::make_shared<Announced>();
  Announced& announced_ = *announced_ptr_;
};

TEST(TunnelOutput, AddressInOneLine) {
  const std::string d = "trycloudflare.com";
  struct Case {
    std::string line;
    std::optional<std::string> address;
  };
  const std::vector<Case> cases = {
      {"INF |  https://a-b-c.trycloudflare.com                   |", "https://a-b-c.trycloudflare.com"},
      {"INF |  https://a-b-c.trycloudflare.com|", "https://a-b-c.trycloudflare.com"},
      {"https://a-b-c.trycloudflare.com   \r\n", "https://a-b-c.trycloudflare.com"},
      {"see\thttps://x.trycloudflare.com/path?q=1\tthen", "https://x.trycloudflare.com/path?q=1"},
      // Only the first "https://" of a line counts.
      {"Read https://developers.cloudflare.com/docs then https://a-b-c.trycloudflare.com", std::nullopt},
      {"INF Requesting new quick Tunnel on trycloudflare.com...", std::nullopt},
      {"INF |  http://a-b-c.trycloudflare.com  |", std::nullopt},
      {"INF |  https://example.org  |", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tunnel_address_in_line(c.line, d), c.address) << c.line;
  // The domain is a setting.
  EXPECT_EQ(tunnel_address_in_line("| https://x.tunnel.test |", "tunnel.test"), "https://x.tunnel.test");
  EXPECT_EQ(tunnel_address_in_line("| https://x.tunnel.test |", d), std::nullopt);
}

TEST(TunnelOutput, ReadingStopsAtEightyLinesTheEndOrBrokenText) {
  const std::string d = "trycloudflare.com";
  auto lines = [](int n) {
    std::string t;
    // Every filler line carries an https address of another domain, so the scan has to pass over
    // it without stopping.
    for (int i = 0; i < n; ++i) t += "INF line " + std::to_string(i) + " https://developers.cloudflare.com\n";
    return t;
  };
  const std::string address_line = "INF |  https://z.trycloudflare.com  |\n";

  EXPECT_EQ(scan_tunnel_output(lines(79) + address_line, false, d).address, "https://z.trycloudflare.com");
  const auto late = scan_tunnel_output(lines(80) + address_line, false, d);
  EXPECT_FALSE(late.address);
  EXPECT_TRUE(late.gave_up);
  // Text that is not UTF-8 ends the reading for good, even though the next line holds a proper
  // address.
  const auto broken = scan_tunnel_output("INF \xff\xfe\n" + address_line, false, d);
  EXPECT_FALSE(broken.address);
  EXPECT_TRUE(broken.gave_up);

  // A line still being written waits for its end; at the end of the
  // stream it counts as it is.
  const auto partial = scan_tunnel_output("INF |  https://z.trycloudflare.com", false, d);
  EXPECT_FALSE(partial.address);
  EXPECT_FALSE(partial.gave_up);
  EXPECT_EQ(scan_tunnel_output("INF |  https://z.trycloudflare.com", true, d).address, "https://z.trycloudflare.com");
  // Three lines without an address only mean "keep reading" while the stream is open; once it has
  // ended, the same text means giving up.
  EXPECT_FALSE(scan_tunnel_output(lines(3), false, d).gave_up);
  EXPECT_TRUE(scan_tunnel_output(lines(3), true, d).gave_up);
}

TEST_F(Tunnel, StartHoldsOneClientAndStopEndsIt) {
  auto started = launch_tunnel(port_);
  ASSERT_TRUE(started) << started.message();
  EXPECT_EQ(write_record(started.value()),
            json_write(Json{{"url", kSimUrl}, {"warning", std::string(kTunnelWarning)}}));
  const auto starts = client_starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["args"], Json::array({"tunnel", "--url", local(port_), "--no-autoupdate"}));
  const int pid = starts[0]["pid"].get<int>();

  EXPECT_TRUE(tunnel_running());
  const TunnelStatus status = tunnel_state();
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.url, kSimUrl);
  // The announcement runs as a task of its own, so it may come after launch_tunnel has returned.
  ASSERT_TRUE(test::eventually([&] { return announced_.count() == 1; }));
  EXPECT_EQ(announced_.get()[0], std::make_pair(std::string("CAFE_ONE"), kSimUrl));

  // A second start leaves the running tunnel as it is.
  auto again = launch_tunnel(port_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.message(), "이미 켜져 있습니다.");
  EXPECT_EQ(client_starts().size(), 1u);
  // The refused start must neither end nor replace the client that is running.
  EXPECT_FALSE(pid_gone(pid));
  EXPECT_EQ(tunnel_url(), kSimUrl);

  stop_tunnel();
  // There is no polling here: stop_tunnel has to return only after the client is gone.
  EXPECT_TRUE(pid_gone(pid)) << "the client is ended and reaped";
  EXPECT_FALSE(tunnel_running());
  EXPECT_FALSE(tunnel_state().running);
  EXPECT_FALSE(tunnel_state().url);
  ASSERT_TRUE(test::eventually([&] { return announced_.count() == 2; }));
  // An empty address is how the announcer is told that the shop is offline.
  EXPECT_EQ(announced_.get()[1], std::make_pair(std::string("CAFE_ONE"), std::string()));
}

TEST_F(Tunnel, AClientThatGivesNoAddressIsEndedAndTheStartFails) {
  // Each client counts as failed only by its own behaviour; the fake clock
  // lets the silent one run past the time limit at once.
  struct Case {
    std::string mode;
    bool fake_clock;
  };
  const std::vector<Case> cases = {{"late", false}, {"badtext", false}, {"exit", false}, {"silent", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    test::ScopedEnv mode("QS_TUNNEL_SIM", c.mode);
    // Serves twice: the fake clock waits for the count to pass it, and the check below expects
    // exactly one more start.
    const std::size_t before = client_starts().size();
    TunnelSettings s = tunnel_settings();
    // Once the client is up and silent the clock leaps 61 s at every
    // reading, however early the launcher took its first one.
    const auto origin = std::chrono::steady_clock::now();
    // The counter is shared through a pointer, so copies of the clock function keep counting
    // together.
    if (c.fake_clock)
      s.now = [this, before, origin, leaps = std::make_shared<int>(0)] {
        // The clock stands still until the client has logged its start. Its readings after that
        // are 61 s, 122 s and 183 s past the origin, so any two in a row are more than a minute
        // apart.
        return origin + (client_starts().size() > before ? 61s * ++*leaps : 0s);
      };
    set_tunnel_settings(s);
    auto r = launch_tunnel(port_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), kTunnelNoAddressText);
    const auto starts = client_starts();
    ASSERT_EQ(starts.size(), before + 1);
    // A start that fails has to end and reap its own client, or each failure would leave a process
    // behind.
    EXPECT_TRUE(pid_gone(starts.back()["pid"].get<int>()));
    EXPECT_FALSE(tunnel_running());
    EXPECT_FALSE(tunnel_url());
    // The clock refers to this fixture and this round's count, so it is removed before the next
    // round.
    s.now = nullptr;
    set_tunnel_settings(s);
  }
  // None of these clients gave an address, so ending them must not announce the shop as offline
  // either.
  EXPECT_EQ(announced_.count(), 0u);
}

TEST_F(Tunnel, NoClientAtItsPlacesRefusesTheStart) {
  TunnelSettings s = tunnel_settings();
  s.client_places = {home_.path() / "nowhere" / "cloudflared"};
  set_tunnel_settings(s);
  auto r = launch_tunnel(port_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "자동 설치는 중지되었습니다. 대표가 확인한 cloudflared를 OS 패키지 관리자로 설치해 주세요.");
  // The start is refused before any process is spawned.
  EXPECT_TRUE(client_starts().empty());
}

TEST_F(Tunnel, StaleClientsOfThisAddressAreEndedOthersLeftAlone) {
  // Two leftovers serve this test's address and one serves another port; only the first two are in
  // the launcher's way.
  Child polite = leftover("silent", local(port_));
  Child stubborn = leftover("stubborn", local(port_));
  Child other = leftover("silent", local(other_port_));
  ASSERT_TRUE(launch_tunnel(port_));
  // The leftovers are this test's own children, so waiting here collects them and tells which
  // signal ended each one.
  const auto polite_end = polite.wait_for(5s);
  ASSERT_TRUE(polite_end);
  EXPECT_EQ(polite_end->signal, SIGTERM);
  const auto stubborn_end = stubborn.wait_for(5s);
  ASSERT_TRUE(stubborn_end);
  // The stubborn one outlives SIGTERM, so it takes SIGKILL after the grace time.
  EXPECT_EQ(stubborn_end->signal, SIGKILL);
  EXPECT_TRUE(other.running());
  // The launch left this client alone, so the test has to end it itself.
  other.kill();
  (void)other.wait();
}

TEST_F(Tunnel, AnnouncementNeedsTheShopsChainAsset) {
  struct Case {
    std::string shop;
    std::optional<std::string> asset;
  };
  // Only a string that still has text after trimming counts as an asset. A blank, a number, a
  // missing field, a list and broken JSON all mean that nobody is told.
  const std::vector<Case> cases = {
      {R"({"chain_asset":" MY_SHOP\t"})", "MY_SHOP"},
      {R"({"chain_asset":"   "})", std::nullopt},
      {R"({"chain_asset":7})", std::nullopt},
      {R"({"name":"no asset"})", std::nullopt},
      {R"(["chain_asset"])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shop);
    write_shop(c.shop);
    // Announcements pile up across the cases, so this marks where the current case's two calls
    // begin.
    const std::size_t before = announced_.count();
    announce_tunnel_address("https://a.trycloudflare.com");
    announce_tunnel_address(std::nullopt);
    if (c.asset) {
      ASSERT_TRUE(test::eventually([&] { return announced_.count() == before + 2; }));
      const auto got = announced_.get();
      // The two tasks may run in either order.
      EXPECT_TRUE((got[before] == std::make_pair(*c.asset, std::string("https://a.trycloudflare.com")) &&
                   got[before + 1] == std::make_pair(*c.asset, std::string()))
                  || (got[before + 1] == std::make_pair(*c.asset, std::string("https://a.trycloudflare.com")) &&
                      got[before] == std::make_pair(*c.asset, std::string())));
    }
  }
  // The cases without an asset announced nothing (the first case's two
  // calls are all there are).
  EXPECT_EQ(announced_.count(), 2u);
  // A missing shop.json is treated like one without an asset.
  fs::remove(home_.path() / "shop.json");
  announce_tunnel_address(std::nullopt);
  EXPECT_EQ(announced_.count(), 2u);
}

TEST_F(Tunnel, AClientThatExitsIsForgottenAndNotRestarted) {
  ASSERT_TRUE(launch_tunnel(port_));
  const int pid = client_starts().back()["pid"].get<int>();
  ::kill(pid, SIGKILL);
  // Nobody calls stop_tunnel here; the state has to notice by itself that the client is gone,
  // which takes a moment.
  ASSERT_TRUE(test::eventually([&] { return !tunnel_state().running; }));
  EXPECT_FALSE(tunnel_state().url);
  EXPECT_FALSE(tunnel_running());
  TunnelWatch watch;
  // The watchdog looks after a tunnel that is held, so once the client is forgotten there is
  // nothing for it to restart.
  EXPECT_EQ(tunnel_watch_round(watch), TunnelWatchOutcome::Idle);
  EXPECT_EQ(client_starts().size(), 1u);
}

// A tunnel held by hand: a live process and an address the test chooses.
void hold_tunnel(const std::string& address) {
  // A sleeping process makes the tunnel count as running without adding a line to the client log.
  // Its ten minutes outlast the test, and stop_tunnel ends it.
  auto p = spawn_process("/bin/sleep", {"600"});
  ASSERT_TRUE(p) << p.message();
  set_tunnel_process(std::move(p.value()));
  set_tunnel_url(address);
}

TEST_F(Tunnel, WatchdogRefreshesOnEveryNinthLiveRoundOnly) {
  // Any status counts as alive.
  testing::LoopbackServer site([](testing::Connection& c) {
    while (c.read_request()) c.write("HTTP/1.1 502 Bad Gateway\r\ncontent-length: 3\r\n\r\nbad");
  });
  hold_tunnel(site.url());
  // The round count lives in this object, so all rounds have to share it.
  TunnelWatch watch;
  std::vector<TunnelWatchOutcome> rounds;
  for (int i = 0; i < 18; ++i) rounds.push_back(tunnel_watch_round(watch));
  // With 18 rounds numbered from 0, the refreshes fall on rounds 8 and 17; the other sixteen only
  // find the address alive.
  for (int i = 0; i < 18; ++i)
    EXPECT_EQ(rounds[i], (i % 9 == 8) ? TunnelWatchOutcome::Refreshed : TunnelWatchOutcome::Alive) << "round " << i;
  // One announcement comes from each refresh and none from the rounds in between.
  ASSERT_TRUE(test::eventually([&] { return announced_.count() == 2; }));
  EXPECT_EQ(announced_.get()[0], std::make_pair(std::string("CAFE_ONE"), site.url()));
  EXPECT_EQ(tunnel_url(), site.url());
}

TEST_F(Tunnel, WatchdogReplacesATunnelWhoseAddressDied) {
  std::vector<std::string> lines;
  // A lambda without captures can serve as a plain function pointer, so the list travels through
  // the context argument.
  set_log_capture([](const std::string& line, void* ctx) { static_cast<std::vector<std::string>*>(ctx)->push_back(line); },
                  &lines);
  std::string dead;
  {
    // The server lives only inside this block. Once it is gone nothing listens on its port, which
    // leaves an address that was real and is now dead.
    testing::LoopbackServer gone([](testing::Connection&) {});
    dead = gone.url();
  }
  TunnelSettings settings = tunnel_settings();
  // The watchdog gets no port as an argument and takes it from the settings, so the test puts its
  // own there.
  settings.shop_port = port_;
  set_tunnel_settings(settings);
  hold_tunnel(dead);
  TunnelWatch watch;
  watch.minutes = 40;  // a refresh round; a dead address is replaced all the same
  EXPECT_EQ(tunnel_watch_round(watch), TunnelWatchOutcome::Restarted);
  EXPECT_EQ(tunnel_url(), kSimUrl);
  const auto starts = client_starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["args"][2], local(port_)) << "always the shop server's port";
  // Offline first (the stop), then the new address (the start).
  ASSERT_TRUE(test::eventually([&] { return announced_.count() == 2; }));
  EXPECT_EQ(announced_.get()[0].second, "");
  EXPECT_EQ(announced_.get()[1].second, kSimUrl);

  // The next restart fails: logged, and the tunnel stays off.
  stop_tunnel();
  hold_tunnel(dead);
  TunnelSettings s = tunnel_settings();
  s.client_places = {home_.path() / "nowhere"};
  set_tunnel_settings(s);
  // The dead tunnel is stopped before the new start is tried, so a failed start leaves nothing
  // running.
  EXPECT_EQ(tunnel_watch_round(watch), TunnelWatchOutcome::RestartFailed);
  EXPECT_FALSE(tunnel_running());
  // Logging must stop pointing at the local list before the test returns.
  set_log_capture(nullptr, nullptr);
  // Each of the two rounds logs the dead address first and its outcome second; any further line
  // would fail the comparison.
  const std::vector<std::string> expected = {
      "[tunnel] 알린 주소가 죽었습니다. 새로 잡습니다: " + dead,
      "[tunnel] 새 주소로 알립니다: " + kSimUrl,
      "[tunnel] 알린 주소가 죽었습니다. 새로 잡습니다: " + dead,
      "[tunnel] 다시 잡지 못했습니다: 자동 설치는 중지되었습니다. 대표가 확인한 cloudflared를 OS 패키지 관리자로 설치해 주세요.",
  };
  EXPECT_EQ(lines, expected);
}

void install_once() {
  // A static local is initialised once per process, and the comma gives it a value after the call.
  // Whichever test needs the installed hooks first sets them up for both.
  static const bool installed = (install_tunnel(), true);
  (void)installed;
}

// The boot step starts the tunnel when the client is there and none runs.
TEST_F(Tunnel, BootOpensTheOutsideConnectionOnce) {
  install_once();
  TunnelSettings settings = tunnel_settings();
  settings.shop_port = port_;
  set_tunnel_settings(settings);
  const std::string opened = "바깥 연결을 켰습니다 — 손님이 가게 밖에서도 들어옵니다 (" + kSimUrl + ")";
  EXPECT_EQ(node::open_outside_connection(), opened);
  ASSERT_EQ(client_starts().size(), 1u);
  EXPECT_EQ(client_starts()[0]["args"][2], local(port_)) << "the shop server's port";
  EXPECT_EQ(node::open_outside_connection(), std::nullopt) << "running already: no note, no second client";
  EXPECT_EQ(client_starts().size(), 1u);

  stop_tunnel();
  // From here on the client gives no usable address, so the boot step reports the failure as a
  // note with the launcher's text.
  test::ScopedEnv mode("QS_TUNNEL_SIM", "late");
  EXPECT_EQ(node::open_outside_connection(), "바깥 연결을 켜지 못했습니다: " + std::string(kTunnelNoAddressText));
  TunnelSettings s = tunnel_settings();
  // A client that is not there is no failure at boot: the note says where to get it and does not
  // repeat the launcher's refusal.
  s.client_places = {home_.path() / "nowhere"};
  set_tunnel_settings(s);
  EXPECT_EQ(node::open_outside_connection(),
            "바깥 연결은 준비물이 아직 없습니다 — 「가게 → 휴대폰 주문 서버 → 바깥에서 접속」에서 받으실 수 있습니다");
}

TEST_F(Tunnel, WalletModeStopsARunningTunnel) {
  install_once();
  hold_tunnel(kSimUrl);
  ASSERT_TRUE(set_app_mode("shop"));
  // Switching to shop mode must leave the tunnel alone; only wallet mode ends it.
  EXPECT_TRUE(tunnel_running());
  // The blanks around the mode name are trimmed before it is compared.
  ASSERT_TRUE(set_app_mode(" wallet "));
  EXPECT_FALSE(tunnel_running());
  EXPECT_FALSE(tunnel_url());
}

}  // namespace
}  // namespace qs::shop_server
