/*
 * Sends the drop-restore commands through a headless shell and checks the answers a window would
 * get, then checks the hooks offered to the backup module and the clearing done at setup. SetUp
 * points the data home at a temporary folder, so the clearing works on files made here. The hooks
 * and the environment variable belong to the whole process, which is why TearDown takes both back.
 */
#include "recovery/restore_drop_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "backup/restore_hooks.h"
#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "platform/headless_shell.h"
#include "recovery/recovery_commands.h"
#include "support/temp_dir.h"

namespace qs::recovery {
namespace restore_drop_commands_test {

namespace fs = std::filesystem;

class RestoreDropEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUORN_DOROD_HOME", home_.path().c_str(), 1);
    auto registry = std::make_shared<Registry>();
    register_restore_drop_commands(*registry);
    ASSERT_TRUE(registry->problems().empty());
    shell_.set_command_handler(make_invoke_handler(registry));
  }
  void TearDown() override {
    // One test begins by expecting the hooks to be absent, so a set left installed by another test
    // in this process would break it.
    backup::install_restore_operations({});
    ::unsetenv("QUORN_DOROD_HOME");
  }
  // Blocks until the command has answered, so consecutive calls in a test run strictly one after
  // another.
  InvokeAnswer run(std::string_view command, const Json& payload) {
    return shell_.invoke("main", command, payload).wait();
  }
  test::TempDir home_{"qs-drop-entries"};
  HeadlessShell shell_;
};

TEST_F(RestoreDropEntries, ConfirmationIsARequiredBooleanCheckedByTheBody) {
  // Three stages are told apart: a missing `confirmed` and one given as the text "true" are both
  // refused by naming the argument, while a real `false` gets past that and meets the command's
  // own sentence.
  auto missing = run("restore_drop_apply", Json{{"ticket", "t"}, {"secret", "s"}});
  ASSERT_TRUE(missing.is_error());
  EXPECT_NE(missing.error.find("`confirmed`"), std::string::npos) << missing.error;
  auto as_text = run("wallet_import_apply", Json{{"id", "x"}, {"confirmed", "true"}});
  ASSERT_TRUE(as_text.is_error());
  EXPECT_NE(as_text.error.find("`confirmed`"), std::string::npos) << as_text.error;
  EXPECT_EQ(run("restore_drop_apply", Json{{"ticket", "t"}, {"secret", "s"}, {"confirmed", false}}).error,
            "되살리기 전에 확인이 필요해요.");
  EXPECT_EQ(run("wallet_import_apply", Json{{"id", "x"}, {"confirmed", false}}).error, "전환하기 전에 확인이 필요해요.");
  // `walletPass` has to be present even when the mode is "key"; leaving it out is refused by name.
  auto open = run("restore_drop_open", Json{{"path", "/x.qnlock"}, {"mode", "key"}, {"secret", "s"}});
  ASSERT_TRUE(open.is_error());
  EXPECT_NE(open.error.find("`walletPass`"), std::string::npos) << open.error;
  // Cancelling with nothing open counts as success, and `had` tells the caller that there was
  // nothing to cancel.
  EXPECT_EQ(json_write(run("restore_drop_cancel", Json::object()).value), R"({"ok":true,"had":false})");
}

TEST_F(RestoreDropEntries, TheBackupModuleReachesThisRestore) {
  // Without hooks the backup module answers with a fixed text, whatever path it is given.
  EXPECT_EQ(backup::describe_backup_contents_op((home_.path() / "none").string(), "").message(),
            backup::kRestoreMissingText);
  recovery_subsystem().install();
  // The path still does not exist, so this must fail too. Only the different message shows that
  // the call now reaches the installed operation.
  auto preview = backup::describe_backup_contents_op((home_.path() / "none").string(), "");
  ASSERT_FALSE(preview);
  EXPECT_NE(preview.message(), backup::kRestoreMissingText);
  fs::create_directories(home_.path() / "restore-open");
  backup::clean_restore_open_temp_op();
  EXPECT_FALSE(fs::exists(home_.path() / "restore-open"));
}

TEST_F(RestoreDropEntries, SetupClearsTheWalletFileLeftovers) {
  fs::create_directories(home_.path() / "wallet-import" / "0123456789abcdef0123456789abcdef");
  std::ofstream(home_.path() / "wallet-import" / "0123456789abcdef0123456789abcdef" / "wallet.dat") << "w";
  std::ofstream(home_.path() / "key-sheet.html") << "<html>";
  // The results are checked straight after the call, so this clearing has to be finished when
  // setup() returns. The wallet-import folder goes with its whole content, not just when empty.
  recovery_subsystem().setup();
  EXPECT_FALSE(fs::exists(home_.path() / "wallet-import"));
  EXPECT_FALSE(fs::exists(home_.path() / "key-sheet.html"));
  recovery_subsystem().setup();  // nothing left: still quiet
}

}  // namespace restore_drop_commands_test
}  // namespace qs::recovery
