// The backup key, wallet file and recovery cards in a real browser against
// the real core.
#include <fstream>

#include "backup/restore_drop.h"
#include "backup/wallet_pass_check.h"
#include "browser_flows.h"
#include "recovery/restore_progress.h"
#include "shop/shop_profile.h"

namespace qs::test {
namespace {

using BrowserBackupFiles = BrowserFlows;
TEST_F(BrowserBackupFiles, BackupKeyWalletFileAndRestoreFromOneFile) {
  const std::string passphrase = "correct horse";
  const std::string backup_pass = "a long backup password";
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_NO_FATAL_FAILURE(encrypt_and_fund(passphrase, "5"));
  const fs::path folder = dir_ / "usb";
  fs::create_directories(folder);

  const Json seen = run_flow("backups_more.mjs", {folder.string(), passphrase, backup_pass});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);

  // Refused by the page before any call, in the core's own words.
  EXPECT_EQ(seen["shortPass"], "암호는 10글자 이상이어야 합니다.");
  const InvokeAnswer state = ask("backup_pass_state", Json::object());
  ASSERT_FALSE(state.is_error());
  EXPECT_EQ(state.value["set"], true);

  // The key on the screen is the one that opens locked backups.
  const InvokeAnswer key = ask("cloud_key_show", Json::object());
  ASSERT_FALSE(key.is_error()) << key.error;
  EXPECT_EQ(seen["paperKey"], key.value["key"]);

  EXPECT_EQ(seen["wrongPass"], std::string(backup::kWalletPassIncorrectText));
  const fs::path exported = seen.value("exported", "");
  EXPECT_EQ(exported.parent_path(), fs::canonical(folder));
  EXPECT_EQ(exported.extension(), ".qswallet");
  EXPECT_TRUE(fs::is_regular_file(exported)) << exported;

  EXPECT_EQ(seen["dropItems"], Json::array({"wallet"}));
  EXPECT_EQ(seen["nodeRunning"], std::string(backup::kNodeStillRunningText));
  // The page gave the prepared restore up.
  const InvokeAnswer cancel = ask("restore_drop_cancel", Json::object());
  ASSERT_FALSE(cancel.is_error());
  EXPECT_EQ(cancel.value["had"], false);

  // The wallet staged from the file was given up with its folder.
  EXPECT_EQ(seen["staged"], true);
  EXPECT_FALSE(fs::exists(home() / "wallet-import"));

  const InvokeAnswer usb = ask("usb_lock_read", Json::object());
  ASSERT_FALSE(usb.is_error());
  EXPECT_EQ(usb.value["lock"], false);
  // The second press found the first one's backup: today's day folder.
  const auto status = json_parse(read_text(home() / "backup-auto-status.json"));
  ASSERT_TRUE(status && status->is_object());
  EXPECT_EQ(status->value("local_complete", false), true) << json_write(*status);
  const fs::path day = status->value("dest", "");
  EXPECT_TRUE(fs::is_directory(day)) << day;
  EXPECT_EQ(seen["autoFirst"], day.filename().string() + " 백업을 만들고 확인했습니다.");

  const InvokeAnswer identity = ask("node_identity", Json::object());
  ASSERT_FALSE(identity.is_error());
  EXPECT_EQ(identity.value["name"], "카운터 컴퓨터");

  // Nothing secret outlived the screen.
  EXPECT_EQ(seen["secretsLeft"], (Json{{"paperKey", 0}, {"filled", Json::array()}}));
}

// A restore cut off midway, as its record stays after the start: the card
// tells it and runs it again from the same backup.
using BrowserRestoreStopped = BrowserFlows;
TEST_F(BrowserRestoreStopped, AStoppedRestoreIsToldAndRunAgain) {
  ASSERT_TRUE(set_app_mode("wallet").ok());
  ASSERT_TRUE(shop::save_shop_json(Json{{"name", "지금 이름"}}).ok());
  const fs::path backup = dir_ / "2025-03-01";
  fs::create_directories(backup);
  std::ofstream(backup / "shop.json") << R"({"name":"백업의 이름"})";
  std::ofstream(backup / "passes.json") << R"({"passes":[]})";
  std::ofstream(home() / "restore-progress.json")
      << R"({"version":1,"backup":")" << backup.string() << R"(","keys":["shop","passes"],"pid":1,"from":0,)"
      << R"("items":[{"what":"가게","file":"shop.json","in_node_folder":false,"state":"waiting"},)"
      << R"({"what":"회원","file":"passes.json","in_node_folder":false,"state":"done"}],"tidied":true})";
  start_boot();

  const Json seen = run_flow("restore_stopped.mjs", {});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["told"],
            (Json{std::string(recovery::kRestoreStoppedNote), "되살린 것: 회원", "되살리지 못한 것: 가게"}));
  EXPECT_EQ(seen["checked"], (Json{"shop", "passes"}));
  const std::string done = seen.value("done", "");
  EXPECT_EQ(
      done.rfind("가게: 되살렸습니다 (있던 파일은 " + (home() / ".shop.json.before-restore-at-replace-").string(), 0),
      0u)
      << done;
  EXPECT_EQ(shop::load_shop_json().value("name", ""), "백업의 이름");
  EXPECT_FALSE(fs::exists(home() / "restore-progress.json"));
}

}  // namespace
}  // namespace qs::test
