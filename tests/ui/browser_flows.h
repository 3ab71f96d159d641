#pragma once
// The browser flows' fixture: the main window in a real browser against the
// real core. The pages come from the program's asset table, every invoke
// goes through the program's command registry, and the node is the
// simulated one started by the program's own supervision. Each flow is a
// test suite of its own, `using Browser<What> = BrowserFlows;` above its
// TEST_F, so that CTest runs it as one test (doc/layout.md, "Test time").
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_config/assets.h"
#include "browser_script.h"
#include "app_config/description.h"
#include "backup/attempt_backoff.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "commands/gate.h"
#include "crypto/base58.h"
#include "crypto/hash.h"
#include "commands/registry.h"
#include "home/app_mode.h"
#include "node/boot.h"
#include "node/node_process.h"
#include "node/node_stop.h"
#include "node_rpc/node_rpc.h"
#include "page_server.h"
#include "platform/headless_shell.h"
#include "platform/process.h"
#include "program/subsystems.h"
#include "shop/shop_profile.h"
#include "shop_server/server_state.h"
#include "shop_server/shop_server_commands.h"
#include "shop_server/tunnel_status.h"
#include "sweep/sweep_settings.h"
#include "support/app_test_env.h"
#include "support/node_home_fixture.h"
#include "support/sim_node.h"
#include "support/waiting.h"

namespace qs::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr const char* kChromium = "/usr/bin/chromium";

inline bool node_answers() { return node_rpc("getblockcount", Json::array()).ok(); }

// The Korean sentence the page puts over a node's refusal, by the name the
// core gives the refusal.
inline std::string_view node_refusal_sentence(std::string_view core) {
  static const std::map<std::string_view, std::string_view> said = {
      {"INSUFFICIENT_FUNDS", "잔액이 모자랍니다."},
      {"INVALID_ASSET_NAME", "노드가 이 자산 이름을 받지 않습니다."},
      {"INVALID_ADDRESS", "받는 주소가 올바르지 않습니다."},
      {"NAME_TAKEN", "이미 있는 이름입니다."},
      {"WRONG_PASSPHRASE", "지갑 암호가 맞지 않습니다."},
      {"WALLET_LOCKED", "지갑이 잠겨 있습니다. 암호가 필요합니다."},
      {"NODE_STARTING", "노드가 아직 켜지는 중입니다. 조금 뒤에 다시 해 주세요."},
      {"FEE", "수수료 때문에 노드가 거래를 만들지 못했습니다."},
  };
  const auto at = said.find(node_refusal_code(core));
  return at == said.end() ? std::string_view("노드가 요청을 거절했습니다.") : at->second;
}

// The page shows the core's own text as it is; the node's own English
// words come under the Korean sentence for the refusal.
inline ::testing::AssertionResult page_shows(const Json& page, const std::string& core) {
  const std::string shown = page.is_string() ? page.get<std::string>() : json_write(page);
  if (shown == core) return ::testing::AssertionSuccess();
  const std::string tail = "\n(노드의 말: " + core + ")";
  const bool under_korean = shown.size() > tail.size() && static_cast<unsigned char>(shown[0]) >= 0x80 &&
                            shown.compare(shown.size() - tail.size(), tail.size(), tail) == 0;
  if (under_korean && std::string_view(shown).substr(0, shown.size() - tail.size()) == node_refusal_sentence(core))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the page showed \"" << shown << "\" for the core's \"" << core << "\"";
}

class BrowserFlows : public NodeHomeTest {
 protected:
  void SetUp() override {
    NodeHomeTest::SetUp();
    if (!fs::exists(kChromium)) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh)";
    fs::create_directories(dir_ / "user");
    const int ipfs_port = free_loopback_port();
    env("HOME", (dir_ / "user").string());
    env("XDG_CONFIG_HOME", (dir_ / "user" / ".config").string());
    env("IPFS_PATH", (dir_ / "ipfs-repo").string());
    env("IPFS_SIM_API_PORT", std::to_string(ipfs_port));
    env("QS_UI_TOOLS", QS_UI_TOOLS);
    node::set_ipfs_api_root_for_tests("http://127.0.0.1:" + std::to_string(ipfs_port));

    // The program finds the simulated node and IPFS as "ravend" and "ipfs".
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    fs::create_symlink(sim_support_dir() / "ravend-sim", bin / "ravend");
    fs::create_symlink(sim_support_dir() / "ipfs-sim", bin / "ipfs");
    const char* path = ::getenv("PATH");
    env("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));

    std::ofstream(node() / "dorod.conf", std::ios::trunc)
        << "rpcport=" << free_loopback_port()
        << "\nrpcuser=ui\nrpcpassword=simpass\nsimwarmup=0.1\nsimshutdowndelay=0.05\n";

    // The nodes here start: a node that fails is still seen as soon as it
    // ends, and each start waits no longer than this.
    node::SupervisionTimings t;
    t.early_exit_check = 300ms;
    t.stop_poll_step = 50ms;
    t.shutdown_pause = 100ms;
    t.ipfs_grace = 3000ms;
    t.mode_poll = 50ms;
    node::set_supervision_timings(t);
    set_node_call_limits_for_tests(5s, 5s);
    node::boot_reset_for_tests();

    registry_ = program::build_command_registry();
    shell_.set_command_handler(make_invoke_handler(registry_));
    const auto& table = app_config::embedded_assets();
    server_ = std::make_unique<PageServer>(
        table, app_config::create_app_description(table).csp,
        [this](const std::string& command, Json payload) {
          return shell_.invoke("main", command, std::move(payload)).wait();
        });
  }

  void TearDown() override {
    node::boot_cancel();
    if (boot_.valid()) boot_.wait();
    node::set_boot_hooks({});
    server_.reset();
    (void)node::services_stop();
    node::set_supervision_timings(node::SupervisionTimings{});
    set_node_call_limits_for_tests(0ms, 0ms);
    node::set_ipfs_api_root_for_tests("");
    node::boot_reset_for_tests();
    backup::wallet_pass_backoff().reset();
    while (!saved_env_.empty()) saved_env_.pop_back();
    NodeHomeTest::TearDown();
  }

  // Runs the boot step on a thread of its own, as the setup step does.
  void start_boot() {
    shop_server::shop_server_subsystem().install();
    shop_server::shop_server_subsystem().add_routes();
    boot_ = std::async(std::launch::async, [] { node::boot_step(); });
  }

  // Runs one flow script of tests/ui/browser against the page server;
  // answers the JSON its last line of output holds (null when none).
  Json run_flow(const std::string& script, std::vector<std::string> more = {}) {
    more.insert(more.begin(), server_->url("/"));
    return run_browser_script(script, more, 240s);
  }

  // Encrypts the node's wallet, starts the node again (it stops itself once
  // the wallet is encrypted, as the real one does) and pays `amount` RVN,
  // confirmed, to one of its addresses.
  void encrypt_and_fund(const std::string& passphrase, const std::string& amount) {
    // The boot step returns once the node is started, not once it answers.
    ASSERT_TRUE(eventually(node_answers, 60s));
    const auto encrypted = node_rpc("encryptwallet", Json::array({passphrase}));
    ASSERT_TRUE(encrypted.ok()) << encrypted.message();
    // Gone, not only silent: a node started while the old one still holds
    // the folder stops at once, and nothing would answer.
    ASSERT_TRUE(eventually([this] { return !node_answers() && !node_folder_held(); }, 60s));
    ASSERT_FALSE(ask("services_start", Json{{"only", "node"}}).is_error());
    ASSERT_TRUE(eventually(node_answers, 60s));
    auto own = node_rpc("getnewaddress", Json::array({""}));
    ASSERT_TRUE(own.ok() && own->is_string());
    ASSERT_TRUE(
        node_rpc("sim_receive", Json::array({Json{{"address", *own}, {"amount", amount}, {"confirmations", 1}}})).ok());
  }

  // Whether a node process still holds its data folder's lock.
  bool node_folder_held() const {
    const int fd = ::open((node() / ".lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
  }

  // A new address of the wallet (under `label`) paid `amount` RVN,
  // confirmed; empty when the node refused either step.
  static std::string funded_own_address(const std::string& amount, const std::string& label = "") {
    auto own = node_rpc("getnewaddress", Json::array({label}));
    if (!own.ok() || !own->is_string()) return {};
    const Json paid{{"address", *own}, {"amount", amount}, {"confirmations", 1}};
    if (!node_rpc("sim_receive", Json::array({paid})).ok()) return {};
    return own->get<std::string>();
  }

  // The wallet mode chosen, the boot step run to its end and the node it
  // started past its warm-up (the boot starts the node without waiting).
  void boot_in_wallet_mode() {
    ASSERT_TRUE(set_app_mode("wallet").ok());
    start_boot();
    ASSERT_EQ(boot_.wait_for(60s), std::future_status::ready);
    ASSERT_TRUE(eventually(node_answers, 60s));
  }

  // The wallet mode leaves the file store off and unprepared: prepared as
  // the other modes' start does, then started with everything, and past
  // its start.
  void start_ipfs() {
    const Status ready = node::ipfs_init();
    ASSERT_TRUE(ready) << ready.message();
    ASSERT_FALSE(ask("services_start", Json::object()).is_error());
    ASSERT_TRUE(eventually([this] {
      const InvokeAnswer s = ask("ipfs_status", Json::object());
      return !s.is_error() && s.value.value("running", false);
    }));
  }

  // One command through the registry, as the page would call it.
  InvokeAnswer ask(const std::string& command, Json args) {
    HeadlessShell probe_shell;
    probe_shell.set_command_handler(make_invoke_handler(registry_));
    return probe_shell.invoke("main", command, std::move(args)).wait();
  }

  std::shared_ptr<const Registry> registry_;
  HeadlessShell shell_;
  std::unique_ptr<PageServer> server_;
  std::future<void> boot_;
  // Sets a variable until the test ends.
  void env(const char* name, const std::string& value) {
    saved_env_.push_back(std::make_unique<ScopedEnv>(name, value));
  }
  std::vector<std::unique_ptr<ScopedEnv>> saved_env_;
};

}  // namespace qs::test
