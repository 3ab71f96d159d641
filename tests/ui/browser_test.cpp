// Flows of the main window's first slices: first run, wallet and node,
// shop and orders, wallet security, backups, assets, chain repair.
#include "browser_flows.h"
#include "node/program_install.h"
#include "orders/order_book.h"
#include "recovery/words_preflight.h"
#include "support/answer_json.h"
#include "support/file_text.h"
#include "support/order_views.h"

namespace qs::test {
namespace {

using BrowserFirstRun = BrowserFlows;
TEST_F(BrowserFirstRun, FirstRunAsksTheModeAndShowsTheStartUpSummary) {
  start_boot();
  EXPECT_EQ(answer_json(read_app_mode())["chosen"], false);
  const Json seen = run_flow("first_run.mjs");

  // Exactly the screens whose opening command the program registers.
  ASSERT_TRUE(seen.contains("screens")) << json_write(seen);
  for (const Json& s : seen["screens"]) {
    const std::string probe = s["probe"];
    EXPECT_EQ(s["shown"], registry_->has(probe)) << probe;
  }

  // The owner's choice reached the core and let the boot step finish.
  EXPECT_EQ(answer_json(read_app_mode()), Json({{"mode", "wallet"}, {"chosen", true}, {"inferred", false}}));
  ASSERT_EQ(boot_.wait_for(30s), std::future_status::ready);
  const Json report = test::answer_json(node::boot_report());
  EXPECT_FALSE(report.contains("pending")) << json_write(report);
  ASSERT_EQ(report["started"].size(), 1u) << json_write(report);

  // The summary's node line tells the node's own figures, those the node
  // screen shows, not a catching up the node has already done.
  const InvokeAnswer status = ask("node_status", Json::object());
  ASSERT_FALSE(status.is_error()) << status.error;
  const std::string figures = "(블록 " + std::to_string(status.value["blocks"].get<std::uint64_t>()) + " / " +
                              std::to_string(status.value["headers"].get<std::uint64_t>()) + ")";
  const std::string line = seen["nodeLine"];
  EXPECT_NE(line.find(figures), std::string::npos) << line;
  if (status.value["synced"] == true) EXPECT_TRUE(line.starts_with("노드: 켰습니다 — 다 따라잡음")) << line;
}

using BrowserWalletAndNode = BrowserFlows;
TEST_F(BrowserWalletAndNode, WalletAndNodeScreensReachTheCore) {
  const std::string passphrase = "correct horse";
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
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
  EXPECT_TRUE(page_shows(seen["wrong"], refused.error));
  // A refusal of the node's own reaches the page with its name, which the
  // page's sentence over the node's words is chosen by.
  const InvokeAnswer short_of =
      probe_shell
          .invoke("main", "send_rvn",
                  Json{{"toAddress", pay_to}, {"amount", 1000}, {"passphrase", passphrase}, {"requestId", "probe-2"}})
          .wait();
  ASSERT_TRUE(short_of.is_error());
  EXPECT_EQ(std::pair(short_of.error_kind, short_of.error_code),
            std::pair(ErrorKind::NodeRefused, std::string("INSUFFICIENT_FUNDS")))
      << short_of.error;
  // Both sends were asked first, with the passphrase typed.
  EXPECT_EQ(seen["asked"].size(), 2u) << json_write(seen["asked"]);
  auto mine = node_rpc("validateaddress", Json::array({seen["address"]}));
  ASSERT_TRUE(mine.ok());
  EXPECT_EQ((*mine)["ismine"], true) << json_write(*mine);

  // One payment of 1.5 RVN, though the owner pressed send twice.
  int paid = 0;
  auto listed = node_rpc("listtransactions", Json::array({"*", 100, 0, true}));
  ASSERT_TRUE(listed.ok()) << listed.message();
  for (const Json& e : *listed)
    if (e.value("category", "") == "send" && e.value("address", "") == pay_to) {
      ++paid;
      EXPECT_DOUBLE_EQ(e.value("amount", 0.0), -1.5);
    }
  EXPECT_EQ(paid, 1);

  // The node's settings file got the cache put back (after 512 was saved)
  // and kept the lines it does not manage.
  const std::optional<std::string> conf = file_bytes(node() / "dorod.conf");
  ASSERT_TRUE(conf.has_value());
  const std::string& text = (*conf);
  EXPECT_NE(text.find("\ndbcache=450\n"), std::string::npos) << text;
  EXPECT_NE(text.find("rpcuser=ui\n"), std::string::npos) << text;
}

using BrowserShopAndOrders = BrowserFlows;
TEST_F(BrowserShopAndOrders, ShopOrdersAndSalesScreensReachTheCore) {
  ASSERT_TRUE(set_app_mode("wallet").ok());
  start_boot();
  // An order as the phone intake files it: waiting for its payment.
  const std::string order = base58check_encode(kMainP2pkhVersion, Bytes(20, 7));
  fs::create_directories(dir_ / "user" / "Downloads");
  test::edit_till(shop_server::server_state(), [&](std::map<std::string, orders::OrderProgress>& t) {
    t[order] = orders::OrderProgress{"waiting", 1'700'000'000, 0};
  });
  // The last payment pass found the node without peers.
  orders::order_book(shop_server::server_state()).set_node_online(false);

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
  orders::order_book(shop_server::server_state()).set_node_online(true);
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  if (no_tunnel_client) { EXPECT_EQ(seen["tunnelRefused"], tunnel_refused); }
  EXPECT_EQ(
      seen["nodeOffline"],
      "가게 노드가 지금 네트워크에 연결되어 있지 않습니다. 기다리는 주문의 입금은 노드가 연결된 뒤에야 보입니다.");

  // The new shop's hours as they take effect: open every day, said so.
  EXPECT_EQ(seen.value("openNow", "").rfind("지금 주문을 받습니다.", 0), 0u) << seen["openNow"];
  EXPECT_EQ(seen["hoursUnset"], "영업 시간을 아직 정하지 않았습니다. 정하기 전에는 언제든 주문을 받습니다.");
  EXPECT_EQ(seen["effectsNew"], Json(std::vector<std::string>(7, "여는 날")));
  std::vector<std::string> typed(7, "여는 날");
  typed[0] = "쉬는 날";
  EXPECT_EQ(seen["effectsTyped"], Json(typed));
  EXPECT_EQ(seen["dayHeadsOneLine"], true);
  EXPECT_EQ(seen["hoursUnsetAfter"], false);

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
  std::optional<orders::OrderProgress> moved;
  test::edit_till(shop_server::server_state(), [&](std::map<std::string, orders::OrderProgress>& t) {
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

using BrowserWalletSecurity = BrowserFlows;
TEST_F(BrowserWalletSecurity, WalletPassphraseAndRecoveryWordsReachTheCore) {
  const std::string passphrase = "correct horse battery";
  const std::string changed = "staple battery horse";
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());

  // What the core answers for two different passphrases; nothing reaches
  // the node, so the wallet is still open for the page.
  const InvokeAnswer mismatch = ask("encrypt_wallet", Json{{"passphrase", passphrase}, {"confirm", passphrase + "!"}});
  ASSERT_TRUE(mismatch.is_error());

  const Json seen = run_flow("wallet_security.mjs", {passphrase, changed});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_TRUE(page_shows(seen["mismatch"], mismatch.error));

  // The page's refusals are the core's own words for the same calls.
  const InvokeAnswer reveal_wrong = ask("reveal_seed", Json{{"passphrase", "not the passphrase"}});
  ASSERT_TRUE(reveal_wrong.is_error());
  EXPECT_TRUE(page_shows(seen["revealWrong"], reveal_wrong.error));
  const InvokeAnswer change_wrong =
      ask("change_passphrase", Json{{"old", "not the passphrase"}, {"new", changed}, {"confirm", changed}});
  ASSERT_TRUE(change_wrong.is_error());
  EXPECT_TRUE(page_shows(seen["changeWrong"], change_wrong.error));
  const InvokeAnswer check_refused =
      ask("words_restore_check", Json{{"words", "abandon ability able about above absent absorb abstract absurd abuse access"}});
  ASSERT_FALSE(check_refused.is_error());
  EXPECT_EQ(seen["checkRefused"], check_refused.value["message"]) << json_write(check_refused.value);

  // The wallet is encrypted under the changed passphrase, and the words
  // the page showed are the node's own.
  ASSERT_FALSE(node_rpc("walletpassphrase", Json::array({passphrase, 5})).ok());
  ASSERT_TRUE(node_rpc("walletpassphrase", Json::array({changed, 5})).ok());
  auto words = node_rpc("getmywords", Json::array());
  ASSERT_TRUE(words.ok()) << words.message();
  const std::string list = (*words)["word_list"];
  EXPECT_EQ(seen["wordsCount"], 12);
  const Hash256 digest = sha256(bytes_of(list));
  EXPECT_EQ(seen["wordsSha256"], hex_encode(std::vector<uint8_t>(digest.begin(), digest.end())));
}

using BrowserBackupMade = BrowserFlows;
TEST_F(BrowserBackupMade, BackupMadeAndShopGivenBackFromIt) {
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
  EXPECT_TRUE(page_shows(seen["notFolder"], refused.error));
  const fs::path made = seen.value("made", "");
  EXPECT_EQ(made.parent_path(), folder);
  EXPECT_TRUE(fs::exists(made / "shop.json")) << made;
  EXPECT_EQ(seen["recoveryFolder"], ask("recovery_card", Json::object()).value["backup_folder"]);
  // The name saved after the backup gave way to the one in it.
  EXPECT_EQ(shop::load_shop_json().value("name", ""), "백업 전 이름");
}

using BrowserAssetIssue = BrowserFlows;
TEST_F(BrowserAssetIssue, AssetIssuedAndReissuedFromALockedWallet) {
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
  EXPECT_TRUE(page_shows(seen["issueWrong"], wrong.error));

  auto held = node_rpc("listmyassets", Json::array({asset}));
  ASSERT_TRUE(held.ok()) << held.message();
  EXPECT_DOUBLE_EQ(held->value(asset, 0.0), 1500.0) << json_write(*held);
  // The page opened the wallet only for its calls.
  const InvokeAnswer lock = ask("encryption_state", Json::object());
  ASSERT_FALSE(lock.is_error());
  EXPECT_EQ(lock.value["unlocked"], false) << json_write(lock.value);
}

using BrowserNodeReindex = BrowserFlows;
TEST_F(BrowserNodeReindex, ReindexArmedAndRunFromTheNodeScreen) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const Json seen = run_flow("node_repair.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  // No opening hours in the shop: no closed stretch to offer.
  EXPECT_EQ(seen["window"], "영업 시간이 적혀 있지 않아 좋은 때를 고를 수 없습니다.");

  EXPECT_TRUE(fs::exists(home() / "reindex-armed"));
  EXPECT_TRUE(fs::exists(home() / "reindexed-addressindex"));
  const std::optional<std::string> conf = file_bytes(node() / "dorod.conf");
  ASSERT_TRUE(conf.has_value());
  EXPECT_NE(conf->find("addressindex=1"), std::string::npos) << (*conf);
  // The node running now was started to read its chain again.
  const std::optional<std::string> log = file_bytes(node() / "debug.log");
  ASSERT_TRUE(log.has_value());
  const auto last_start = log->rfind("Raven Core version");
  ASSERT_NE(last_start, std::string::npos);
  EXPECT_NE(log->find("Command-line arg: -reindex", last_start), std::string::npos);
  // The run's node is not among the started children: stop it by its own call.
  (void)node_rpc("stop", Json::array());
  EXPECT_TRUE(eventually([] { return !node_answers(); }));
}

using BrowserWordsRestoreBlocked = BrowserFlows;
TEST_F(BrowserWordsRestoreBlocked, WithoutTheNodeProgramTheCardSaysOnlyWhy) {
  fs::remove(dir_ / "bin" / "ravend");
  // The installer is the program's own; the release address it is given
  // is not https, which it refuses before any connection.
  env("QS_RAVEND_URL", "http://127.0.0.1:9/raven.tar.gz");
  env("QS_IPFS_URL", "http://127.0.0.1:9/kubo.tar.gz");
  env("QS_PROGRAMS_DIR", (dir_ / "daemon").string());
  ASSERT_TRUE(set_app_mode("wallet").ok());
  start_boot();
  ASSERT_EQ(boot_.wait_for(60s), std::future_status::ready);
  const Json seen = run_flow("words_restore_blocked.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["blocked"], std::string(recovery::kBlockedNoProgramText));
  for (const Json& line : seen["said"]) EXPECT_NE(line, "노드가 꺼져 있습니다.") << json_write(seen);
  EXPECT_EQ(seen["installSaid"], std::string(node::kInstallCheckFailedText)) << json_write(seen);
  // The installer's own English line goes to the log, not on the card.
  const std::string card = seen.value("installText", "");
  EXPECT_EQ(card.find("https"), std::string::npos) << card;
  EXPECT_EQ(card.find("README"), std::string::npos) << card;
  EXPECT_FALSE(fs::exists(dir_ / "daemon" / "ravend"));
}

using BrowserWordsRestore = BrowserFlows;
TEST_F(BrowserWordsRestore, WalletMadeAgainFromItsWords) {
  const std::string words = "shoot island position soft burden budget tooth cruel issue economy destroy above";
  // Set before the boot starts the program's threads, which start processes.
  env("QS_TEST_WORDS", words);
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const Json seen = run_flow("words_restore.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  // The node runs with the wallet of the words.
  auto mine = node_rpc("validateaddress", Json::array({seen["first"]}));
  ASSERT_TRUE(mine.ok()) << mine.message();
  EXPECT_EQ((*mine)["ismine"], true) << json_write(*mine);
  (void)node_rpc("stop", Json::array());
}

}  // namespace
}  // namespace qs::test
