#include "recovery/recovery_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "home/app_mode.h"
#include "recovery/restore_lock.h"
#include "shop_server/server_start.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs::recovery {
namespace {

namespace fs = std::filesystem;

// A backup left unpacked by an interrupted restore is cleared at start in
// wallet mode, where the shop server (which clears it otherwise) stays off.
TEST(RecoverySetup, UnpackedBackupClearedOnlyInWalletMode) {
  qs::test::TempDir home{"qs-recovery-setup"};
  ::setenv("QUORN_DOROD_HOME", home.path().c_str(), 1);
  const fs::path left = home / "restore-open" / "wallet.dat";
  for (const char* mode : {"shop", "wallet"}) {
    SCOPED_TRACE(mode);
    fs::create_directories(left.parent_path());
    std::ofstream(left) << "old";
    ASSERT_TRUE(set_app_mode(mode).ok());
    recovery_subsystem().setup_task();
    if (std::string_view(mode) == "wallet") {
      EXPECT_TRUE(qs::test::eventually([&] { return !fs::exists(home / "restore-open"); }));
      // The clearing task holds the restore lock a moment longer.
      EXPECT_TRUE(qs::test::eventually([] { return !restore_in_progress_for_tests(); }));
    } else {
      EXPECT_TRUE(fs::exists(left));
    }
  }
  ::unsetenv("QUORN_DOROD_HOME");
}

// Outside wallet mode the shop server's start clears it.
TEST(RecoverySetup, ServerStartClearsTheUnpackedBackup) {
  qs::test::TempDir home{"qs-recovery-server"};
  ::setenv("QUORN_DOROD_HOME", home.path().c_str(), 1);
  fs::create_directories(home / "restore-open");
  std::ofstream(home / "restore-open" / "shop.json") << "{}";
  recovery_subsystem().install();
  auto& clean = shop_server::server_start_slots().clean_restore_open_temp;
  ASSERT_TRUE(clean);
  clean();
  EXPECT_FALSE(fs::exists(home / "restore-open"));
  clean = nullptr;
  ::unsetenv("QUORN_DOROD_HOME");
}

}  // namespace
}  // namespace qs::recovery
