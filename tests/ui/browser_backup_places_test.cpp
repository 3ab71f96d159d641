// The backup card's places and the recovery card's backup folder on a fresh
// home, in a real browser against the real core.
#include "browser_flows.h"

namespace qs::test {
namespace {

using BrowserBackupPlaces = BrowserFlows;
TEST_F(BrowserBackupPlaces, AFreshHomeBacksUpToAFolderThatExistsAndTheCardNamesIt) {
  ASSERT_FALSE(fs::exists(dir_ / "user" / "Documents"));
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const Json seen = run_flow("backup_places.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  const fs::path documents = dir_ / "user" / "Documents";
  // The folder offered first exists (made where it was missing) and is picked.
  EXPECT_EQ(seen["first"]["value"], documents.string()) << json_write(seen);
  EXPECT_TRUE(fs::is_directory(documents));
  EXPECT_EQ(seen["startsTyped"], false);
  EXPECT_EQ(seen["emptyError"], "백업할 곳의 경로가 비어 있습니다. 목록에서 폴더를 고르거나 경로를 적어 주세요.");
  // The recovery card names where the backup went, not a folder that is not there.
  const std::string folder = seen.value("cardFolder", "");
  EXPECT_EQ(folder.rfind(documents.string(), 0), 0u) << json_write(seen);
  EXPECT_TRUE(fs::is_directory(folder)) << folder;
  EXPECT_GT(seen.value("foundButtons", 0), 0) << json_write(seen);
  EXPECT_EQ(seen["buttonsInside"], true) << json_write(seen);
  // Nothing of the settings screen past its card, no column one syllable wide.
  EXPECT_EQ(seen["layout"], Json::array()) << json_write(seen["layout"]);
}

}  // namespace
}  // namespace qs::test
