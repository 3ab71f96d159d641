// The backup key, wallet file and recovery cards in a real browser against
// the real core.
#include "backup/restore_drop.h"
#include "backup/wallet_pass_check.h"
#include "browser_flows.h"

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

}  // namespace
}  // namespace qs::test
