/*
 * Checks how a backup source is opened: a folder is used where it lies, while a zip is unpacked
 * into restore-open under the home folder that QUORN_DOROD_HOME names. The tests follow that
 * temporary folder through its life: replaced by the next opening, absent after a failed one, and
 * kept by the cleanup while a restore runs.
 */
#include "recovery/restore_open.h"

#include <gtest/gtest.h>

#include <fstream>

#include "keystore/locked_backup_open.h"
#include "recovery/backup_zip.h"
#include "recovery/restore_lock.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"
#include "restore_zip_craft.h"

namespace qs::recovery {
namespace {

namespace fs = std::filesystem;

// home_ and dir_ are separate temporary folders, so a source archive in dir_ is not taken for
// something inside the application's own home.
class RestoreOpenFolder : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("QUORN_DOROD_HOME", home_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("QUORN_DOROD_HOME"); }
  fs::path zip(const std::string& name, const std::string& shop) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << qs::test::craft_zip({{"shop.json", shop}});
    return p;
  }
  qs::test::TempDir home_{"qs-restore-open-home"};
  qs::test::TempDir dir_{"qs-restore-open"};
};

TEST_F(RestoreOpenFolder, FolderIsReadInPlaceAndAFileUnpackedAfresh) {
  fs::create_directories(dir_ / "2025-01-01");
  auto folder = open_backup_source((dir_ / "2025-01-01").string(), "");
  ASSERT_TRUE(folder.ok()) << folder.message();
  EXPECT_EQ(*folder, dir_ / "2025-01-01");
  EXPECT_FALSE(fs::exists(home_ / "restore-open"));

  auto first = open_backup_source(zip("a.zip", R"({"name":"a"})").string(), "");
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(*first, home_ / "restore-open");
  // Planted between two openings: if the second archive were unpacked over the first, this file
  // would survive beside the new shop.json.
  std::ofstream(home_ / "restore-open" / "left-over.json") << "{}";
  auto second = open_backup_source(zip("b.zip", R"({"name":"b"})").string(), "");
  ASSERT_TRUE(second.ok()) << second.message();
  EXPECT_EQ(qs::test::read_text(home_ / "restore-open" / "shop.json"), R"({"name":"b"})");
  EXPECT_FALSE(fs::exists(home_ / "restore-open" / "left-over.json"));

  // Inside the temporary folder, or it: refused. A neighbour whose name
  // merely begins the same is not inside.
  for (const fs::path& p : {home_ / "restore-open", home_ / "restore-open" / "shop.json"}) {
    auto r = open_backup_source(p.string(), "");
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_EQ(r.message(), kTempAsSourceText);
  }
  fs::create_directories(home_ / "restore-opener");
  EXPECT_TRUE(open_backup_source((home_ / "restore-opener").string(), "").ok());

  auto nothing = open_backup_source((dir_ / "none").string(), "");
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.message(), kNeitherFileNorFolderText);
}

TEST_F(RestoreOpenFolder, FailedOpeningLeavesNoTemporaryFolder) {
  // The bytes are an ordinary zip under a .qnlock name, opened with an empty passphrase.
  const fs::path locked = zip("b.zip.qnlock", "{}");
  auto r = open_backup_source(locked.string(), "");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), keystore::kOtherComputerNeedsPassText);
  EXPECT_FALSE(fs::exists(home_ / "restore-open"));

  const fs::path hostile = dir_ / "hostile.zip";
  // The good entry comes first, so an opening that unpacks as it goes would already have written
  // ok.json when it meets the path that climbs out.
  std::ofstream(hostile, std::ios::binary) << qs::test::craft_zip({{"ok.json", "{}"}, {"../x.json", "{}"}});
  auto h = open_backup_source(hostile.string(), "");
  ASSERT_FALSE(h.ok());
  EXPECT_EQ(h.message(), kBadEntryPathText);
  EXPECT_FALSE(fs::exists(home_ / "restore-open"));
}

TEST_F(RestoreOpenFolder, CleanUpOnlyWhenNoRestoreRuns) {
  EXPECT_TRUE(remove_restore_open_folder().ok());  // nothing there is fine
  ASSERT_TRUE(open_backup_source(zip("a.zip", "{}").string(), "").ok());
  {
    // Held to the end of this block; the cleanup after the block can delete the folder because the
    // restore has ended by then.
    auto running = begin_restore();
    ASSERT_TRUE(running.ok());
    clean_restore_open_temp();
    EXPECT_TRUE(fs::exists(home_ / "restore-open" / "shop.json"));
  }
  clean_restore_open_temp();
  EXPECT_FALSE(fs::exists(home_ / "restore-open"));
  EXPECT_FALSE(restore_in_progress_for_tests());
}

}  // namespace
}  // namespace qs::recovery
