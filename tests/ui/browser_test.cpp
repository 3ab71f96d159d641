// The main window in a real browser against the real core: the pages come
// from the program's asset table, every invoke goes through the program's
// command registry, and the node is the simulated one started by the
// program's own supervision.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_config/assets.h"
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

namespace qs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kChromium = "/usr/bin/chromium";

bool node_answers() { return node_rpc("getblockcount", Json::array()).ok(); }

class BrowserFlows : public test::NodeHomeTest {
 protected:
  void SetUp() override {
    NodeHomeTest::SetUp();
    if (!fs::exists(kChromium)) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh)";
    fs::create_directories(dir_ / "user");
    const int ipfs_port = test::free_loopback_port();
    env("HOME", (dir_ / "user").string());
    env("XDG_CONFIG_HOME", (dir_ / "user" / ".config").string());
    env("IPFS_PATH", (dir_ / "ipfs-repo").string());
    env("IPFS_SIM_API_PORT", std::to_string(ipfs_port));
    env("QS_UI_TOOLS", QS_UI_TOOLS);
    node::set_ipfs_api_root_for_tests("http://127.0.0.1:" + std::to_string(ipfs_port));

    // The program finds the simulated node and IPFS as "ravend" and "ipfs".
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    fs::create_symlink(test::sim_support_dir() / "ravend-sim", bin / "ravend");
    fs::create_symlink(test::sim_support_dir() / "ipfs-sim", bin / "ipfs");
    const char* path = ::getenv("PATH");
    env("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));

    std::ofstream(node() / "dorod.conf", std::ios::trunc)
        << "rpcport=" << test::free_loopback_port()
        << "\nrpcuser=ui\nrpcpassword=simpass\nsimwarmup=0.1\nsimshutdowndelay=0.05\n";

    node::SupervisionTimings t;
    t.early_exit_check = 1500ms;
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
    server_ = std::make_unique<test::PageServer>(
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
    boot_ = std::async(std::launch::async, [] { node::boot_step(); });
  }

  // Runs one flow script of tests/ui/browser against the page server;
  // answers the JSON its last line of output holds (null when none).
  Json run_flow(const std::string& script, std::vector<std::string> more = {}) {
    RunOptions o;
    o.limit = 240s;
    o.capture_err = true;
    std::vector<std::string> args{(fs::path(QS_UI_BROWSER_DIR) / script).string(), server_->url("/")};
    args.insert(args.end(), more.begin(), more.end());
    auto r = run_collect(QS_NODE_PROGRAM, args, o);
    if (!r.ok()) {
      ADD_FAILURE() << r.error();
      return nullptr;
    }
    EXPECT_FALSE(r->timed_out);
    EXPECT_TRUE(r->status && r->status->success()) << r->out << r->err;
    std::string out = r->out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    auto parsed = json_parse(out.substr(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1));
    return parsed ? *parsed : Json(nullptr);
  }

  // Encrypts the node's wallet, starts the node again (it stops itself once
  // the wallet is encrypted, as the real one does) and pays `amount` RVN,
  // confirmed, to one of its addresses.
  void encrypt_and_fund(const std::string& passphrase, const std::string& amount) {
    ASSERT_TRUE(node_rpc("encryptwallet", Json::array({passphrase})).ok());
    ASSERT_TRUE(test::eventually([] { return !node_answers(); }));
    ASSERT_FALSE(ask("services_start", Json{{"only", "node"}}).is_error());
    ASSERT_TRUE(test::eventually(node_answers));
    auto own = node_rpc("getnewaddress", Json::array({""}));
    ASSERT_TRUE(own.ok() && own->is_string());
    ASSERT_TRUE(
        node_rpc("sim_receive", Json::array({Json{{"address", *own}, {"amount", amount}, {"confirmations", 1}}})).ok());
  }

  // The wallet mode chosen and the boot step run to its end.
  void boot_in_wallet_mode() {
    ASSERT_TRUE(set_app_mode("wallet").ok());
    start_boot();
    ASSERT_EQ(boot_.wait_for(60s), std::future_status::ready);
  }

  // One command through the registry, as the page would call it.
  InvokeAnswer ask(const std::string& command, Json args) {
    HeadlessShell probe_shell;
    probe_shell.set_command_handler(make_invoke_handler(registry_));
    return probe_shell.invoke("main", command, std::move(args)).wait();
  }

  std::shared_ptr<const Registry> registry_;
  HeadlessShell shell_;
  std::unique_ptr<test::PageServer> server_;
  std::future<void> boot_;
  // Sets a variable until the test ends.
  void env(const char* name, const std::string& value) {
    saved_env_.push_back(std::make_unique<test::ScopedEnv>(name, value));
  }
  std::vector<std::unique_ptr<test::ScopedEnv>> saved_env_;
};

TEST_F(BrowserFlows, FirstRunAsksTheModeAndShowsTheStartUpSummary) {
  start_boot();
  EXPECT_EQ(current_app_mode()["chosen"], false);
  const Json seen = run_flow("first_run.mjs");

  // Exactly the screens whose opening command the program registers.
  ASSERT_TRUE(seen.contains("screens")) << json_write(seen);
  for (const Json& s : seen["screens"]) {
    const std::string probe = s["probe"];
    EXPECT_EQ(s["shown"], registry_->has(probe)) << probe;
  }

  // The owner's choice reached the core and let the boot step finish.
  EXPECT_EQ(current_app_mode(), Json({{"mode", "wallet"}, {"chosen", true}, {"inferred", false}}));
  ASSERT_EQ(boot_.wait_for(30s), std::future_status::ready);
  const Json report = node::boot_report();
  EXPECT_FALSE(report.contains("pending")) << json_write(report);
  ASSERT_EQ(report["started"].size(), 1u) << json_write(report);
}

TEST_F(BrowserFlows, WalletAndNodeScreensReachTheCore) {
  const std::string passphrase = "correct horse";
  ASSERT_TRUE(set_app_mode("wallet").ok());
  start_boot();
  ASSERT_EQ(boot_.wait_for(60s), std::future_status::ready);
  HeadlessShell probe_shell;
  probe_shell.set_command_handler(make_invoke_handler(registry_));
  ASSERT_NO_FATAL_FAILURE(encrypt_and_fund(passphrase, "100"));
  const std::string pay_to = base58check_encode(kMainP2pkhVersion, Bytes(20, 9));

  // What the core itself answers for a wrong passphrase; the page must show
  // exactly this.
  const InvokeAnswer refused =
      probe_shell
          .invoke("main", "send_rvn",
                  Json{{"toAddress", pay_to}, {"amount", 1.5}, {"passphrase", "not the passphrase"}, {"requestId", "probe-1"}})
          .wait();
  ASSERT_TRUE(refused.is_error());

  const Json seen = run_flow("wallet_and_node.mjs", {pay_to, passphrase});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["wrong"], refused.error);
  auto mine = node_rpc("validateaddress", Json::array({seen["address"]}));
  ASSERT_TRUE(mine.ok());
  EXPECT_EQ((*mine)["ismine"], true) << json_write(*mine);

  // One payment of 1.5 RVN, though the owner pressed send twice.
  int paid = 0;
  auto listed = node_rpc("listtransactions", Json::array({"*", 100, 0, true}));
  ASSERT_TRUE(listed.ok()) << listed.error();
  for (const Json& e : *listed)
    if (e.value("category", "") == "send" && e.value("address", "") == pay_to) {
      ++paid;
      EXPECT_DOUBLE_EQ(e.value("amount", 0.0), -1.5);
    }
  EXPECT_EQ(paid, 1);

  // The node's settings file got the cache put back (after 512 was saved)
  // and kept the lines it does not manage.
  const FileRead conf = read_file(node() / "dorod.conf");
  ASSERT_TRUE(conf.ok());
  const std::string& text = conf.content;
  EXPECT_NE(text.find("\ndbcache=450\n"), std::string::npos) << text;
  EXPECT_NE(text.find("rpcuser=ui\n"), std::string::npos) << text;
}

TEST_F(BrowserFlows, ShopOrdersAndSalesScreensReachTheCore) {
  ASSERT_TRUE(set_app_mode("wallet").ok());
  start_boot();
  // An order as the phone intake files it: waiting for its payment.
  const std::string order = base58check_encode(kMainP2pkhVersion, Bytes(20, 7));
  fs::create_directories(dir_ / "user" / "Downloads");
  shop_server::server_state().order_progress->with([&](std::map<std::string, shop_server::OrderProgress>& t) {
    t[order] = shop_server::OrderProgress{"waiting", 1'700'000'000, 0};
  });

  // Where no tunnel client is installed, starting one fails before
  // anything runs: what the core answers then, the page must show.
  const bool no_tunnel_client = !shop_server::find_tunnel_client();
  std::string tunnel_refused;
  if (no_tunnel_client) {
    HeadlessShell probe_shell;
    probe_shell.set_command_handler(make_invoke_handler(registry_));
    const InvokeAnswer a = probe_shell.invoke("main", "tunnel_start", Json{{"port", 8790}}).wait();
    ASSERT_TRUE(a.is_error());
    tunnel_refused = a.error;
  }

  const Json seen = run_flow("shop_and_orders.mjs", {order, no_tunnel_client ? "tunnel" : "-"});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  if (no_tunnel_client) { EXPECT_EQ(seen["tunnelRefused"], tunnel_refused); }

  const Json shop = shop::load_shop_json();
  EXPECT_EQ(shop.value("name", ""), "골목 카페");
  ASSERT_TRUE(shop.contains("menu") && shop["menu"].size() == 2u) << json_write(shop);
  EXPECT_EQ(shop["menu"][0]["name"], "아메리카노");
  EXPECT_EQ(shop["menu"][0]["price"], 4500);
  EXPECT_EQ(shop["menu"][0]["stock"], 5);
  EXPECT_FALSE(shop["menu"][1].contains("stock")) << "no stock typed is no limit";
  // Both open-now checks read the same week: the store in minutes, the
  // profile in clock texts.
  const Json week = sweep::load_sweep_config()["hours"];
  EXPECT_EQ(week["0"], Json({{"open", false}}));
  EXPECT_EQ(week["1"], Json({{"open", true}, {"from", 540}, {"to", 1290}}));
  EXPECT_EQ(shop["hours"]["1"], Json({{"open", "09:00"}, {"close", "21:30"}}));
  EXPECT_FALSE(shop["hours"].contains("0"));

  // The screen's buttons moved the till's order to its end.
  std::optional<shop_server::OrderProgress> moved;
  shop_server::server_state().order_progress->with([&](std::map<std::string, shop_server::OrderProgress>& t) {
    if (auto it = t.find(order); it != t.end()) moved = it->second;
    t.erase(order);
  });
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->state, "done");

  EXPECT_EQ(seen["setupShown"], registry_->has("shop_setup"));
  const fs::path exported = seen.value("exported", "");
  EXPECT_EQ(exported.parent_path(), dir_ / "user" / "Downloads");
  EXPECT_TRUE(fs::exists(exported)) << exported;
}

TEST_F(BrowserFlows, WalletPassphraseAndRecoveryWordsReachTheCore) {
  const std::string passphrase = "correct horse battery";
  const std::string changed = "staple battery horse";
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());

  // What the core answers for two different passphrases; nothing reaches
  // the node, so the wallet is still open for the page.
  const InvokeAnswer mismatch = ask("encrypt_wallet", Json{{"passphrase", passphrase}, {"confirm", passphrase + "!"}});
  ASSERT_TRUE(mismatch.is_error());

  const Json seen = run_flow("wallet_security.mjs", {passphrase, changed});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["mismatch"], mismatch.error);

  // The page's refusals are the core's own words for the same calls.
  const InvokeAnswer reveal_wrong = ask("reveal_seed", Json{{"passphrase", "not the passphrase"}});
  ASSERT_TRUE(reveal_wrong.is_error());
  EXPECT_EQ(seen["revealWrong"], reveal_wrong.error);
  const InvokeAnswer change_wrong =
      ask("change_passphrase", Json{{"old", "not the passphrase"}, {"new", changed}, {"confirm", changed}});
  ASSERT_TRUE(change_wrong.is_error());
  EXPECT_EQ(seen["changeWrong"], change_wrong.error);
  const InvokeAnswer check_refused =
      ask("words_restore_check", Json{{"words", "abandon ability able about above absent absorb abstract absurd abuse access"}});
  ASSERT_FALSE(check_refused.is_error());
  EXPECT_EQ(seen["checkRefused"], check_refused.value["message"]) << json_write(check_refused.value);

  // The wallet is encrypted under the changed passphrase, and the words
  // the page showed are the node's own.
  ASSERT_FALSE(node_rpc("walletpassphrase", Json::array({passphrase, 5})).ok());
  ASSERT_TRUE(node_rpc("walletpassphrase", Json::array({changed, 5})).ok());
  auto words = node_rpc("getmywords", Json::array());
  ASSERT_TRUE(words.ok()) << words.error();
  const std::string list = (*words)["word_list"];
  EXPECT_EQ(seen["wordsCount"], 12);
  const Hash256 digest = sha256(bytes_of(list));
  EXPECT_EQ(seen["wordsSha256"], hex_encode(std::vector<uint8_t>(digest.begin(), digest.end())));
}

TEST_F(BrowserFlows, BackupMadeAndShopGivenBackFromIt) {
  ASSERT_TRUE(set_app_mode("wallet").ok());
  ASSERT_TRUE(shop::save_shop_json(Json{{"name", "백업 전 이름"}}).ok());
  start_boot();
  const fs::path folder = dir_ / "backups-here";
  fs::create_directories(folder);
  const fs::path not_folder = dir_ / "no-such-folder";
  const InvokeAnswer refused = ask("backup_now", Json{{"dest", not_folder.string()}});
  ASSERT_TRUE(refused.is_error());

  const Json seen = run_flow("backups.mjs", {folder.string(), not_folder.string()});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["notFolder"], refused.error);
  const fs::path made = seen.value("made", "");
  EXPECT_EQ(made.parent_path(), folder);
  EXPECT_TRUE(fs::exists(made / "shop.json")) << made;
  // The name saved after the backup gave way to the one in it.
  EXPECT_EQ(shop::load_shop_json().value("name", ""), "백업 전 이름");
}

TEST_F(BrowserFlows, AssetIssuedAndReissuedFromALockedWallet) {
  const std::string passphrase = "correct horse";
  const std::string asset = "UICAFE";
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  // Enough for the burn.
  ASSERT_NO_FATAL_FAILURE(encrypt_and_fund(passphrase, "2000"));

  const std::string bad_name = "ab";
  const InvokeAnswer checked = ask("validate_name", Json{{"name", bad_name}});
  ASSERT_FALSE(checked.is_error());
  ASSERT_FALSE(checked.value["problems"].empty()) << json_write(checked.value);
  const InvokeAnswer wrong = ask("unlock_for", Json{{"passphrase", "not the passphrase"}, {"seconds", 60}});
  ASSERT_TRUE(wrong.is_error());

  const Json seen = run_flow("assets.mjs", {passphrase, bad_name, asset});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["badName"], checked.value["problems"][0]);
  EXPECT_EQ(seen["issueWrong"], wrong.error);

  auto held = node_rpc("listmyassets", Json::array({asset}));
  ASSERT_TRUE(held.ok()) << held.error();
  EXPECT_DOUBLE_EQ((*held).value(asset, 0.0), 1500.0) << json_write(*held);
  // The page opened the wallet only for its calls.
  const InvokeAnswer lock = ask("encryption_state", Json::object());
  ASSERT_FALSE(lock.is_error());
  EXPECT_EQ(lock.value["unlocked"], false) << json_write(lock.value);
}

TEST_F(BrowserFlows, ReindexArmedAndRunFromTheNodeScreen) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const Json seen = run_flow("node_repair.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  // No opening hours in the shop: no closed stretch to offer.
  EXPECT_EQ(seen["window"], "영업 시간이 적혀 있지 않아 좋은 때를 고를 수 없습니다.");

  EXPECT_TRUE(fs::exists(home() / "reindex-armed"));
  EXPECT_TRUE(fs::exists(home() / "reindexed-addressindex"));
  const FileRead conf = read_file(node() / "dorod.conf");
  ASSERT_TRUE(conf.ok());
  EXPECT_NE(conf.content.find("addressindex=1"), std::string::npos) << conf.content;
  // The node running now was started to read its chain again.
  const FileRead log = read_file(node() / "debug.log");
  ASSERT_TRUE(log.ok());
  const auto last_start = log.content.rfind("Raven Core version");
  ASSERT_NE(last_start, std::string::npos);
  EXPECT_NE(log.content.find("Command-line arg: -reindex", last_start), std::string::npos);
  // The run's node is not among the started children: stop it by its own call.
  (void)node_rpc("stop", Json::array());
  EXPECT_TRUE(test::eventually([] { return !node_answers(); }));
}

TEST_F(BrowserFlows, WalletMadeAgainFromItsWords) {
  const std::string words = "shoot island position soft burden budget tooth cruel issue economy destroy above";
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  env("QS_TEST_WORDS", words);
  const Json seen = run_flow("words_restore.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  // The node runs with the wallet of the words.
  auto mine = node_rpc("validateaddress", Json::array({seen["first"]}));
  ASSERT_TRUE(mine.ok()) << mine.error();
  EXPECT_EQ((*mine)["ismine"], true) << json_write(*mine);
  (void)node_rpc("stop", Json::array());
}

}  // namespace
}  // namespace qs
