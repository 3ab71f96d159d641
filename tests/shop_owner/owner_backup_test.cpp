// The owner's backup from the phone: who may ask, the application lock, one
// backup at a time, and the backup's own refusals passed on.
#include <gtest/gtest.h>

#include "backup/backup_archive.h"
#include "backup/backup_places.h"
#include "home/app_lock.h"
#include "owner_fixture.h"
#include "support/temp_dir.h"

namespace qs::shop_owner::test {
namespace {

class OwnerBackupRoute : public OwnerRoutesTest {
 protected:
  void SetUp() override {
    OwnerRoutesTest::SetUp();
    // A home of the test's own: the default place is made in it.
    backup::PlacesEnv e;
    e.home = places_.path() / "home";
    e.sys_root = places_.path() / "sys";
    e.user = "owner";
    e.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    backup::set_places_env_for_test(e);
  }
  void TearDown() override {
    set_app_lock_probe(nullptr);
    backup::set_places_env_for_test(std::nullopt);
    OwnerRoutesTest::TearDown();
  }
  Json error_of(std::string_view text) { return Json{{"error", std::string(text)}}; }

  qs::test::TempDir places_{"qs-owner-backup"};
};

TEST_F(OwnerBackupRoute, RefusalsComeInTheirOrderThenTheOwnerGetsTheWholeBackup) {
  // A staff phone is refused before the lock is even read.
  set_app_lock_probe([] { return true; });
  OwnerReply staff = call("POST", "/api/admin/backup", kStaffToken, "{}");
  EXPECT_EQ(staff.status, 401);
  EXPECT_EQ(staff.json(), (Json{{"error", "권한 없음"}, {"code", "FORBIDDEN_ROLE"}}));

  OwnerReply locked = call("POST", "/api/admin/backup", kOwnerToken, "not even json");
  EXPECT_EQ(locked.status, 423);
  EXPECT_EQ(locked.json(), error_of(kAppLockedText));
  set_app_lock_probe(nullptr);

  {
    // Another backup holds the one permit: refused at once.
    auto permit = backup::BackupRunPermit::try_take();
    ASSERT_TRUE(permit);
    OwnerReply busy = call("POST", "/api/admin/backup", kOwnerToken);
    EXPECT_EQ(busy.status, 400);
    EXPECT_EQ(busy.json(), error_of(backup::kBackupBusyText));
  }

  // The owner's request makes the whole backup, wallet included, locked with
  // the backup key, and answers the run's receipt unchanged.
  OwnerReply made = call("POST", "/api/admin/backup", kOwnerToken);
  ASSERT_EQ(made.status, 200) << made.body;
  const Json receipt = made.json();
  EXPECT_EQ(receipt["folder"], (places_.path() / "home/Documents/Quillstone-Backup").string());
  EXPECT_TRUE(std::filesystem::is_regular_file(receipt["path"].get<std::string>()));
  EXPECT_EQ(receipt["wallet_included"], true);
  EXPECT_EQ(receipt["locked"], true);
  EXPECT_EQ(receipt["verified"], true);
  EXPECT_TRUE(backup::BackupRunPermit::try_take()) << "the route released the permit";
}

}  // namespace
}  // namespace qs::shop_owner::test
