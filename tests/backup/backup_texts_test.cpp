/*
 * Exercises the content comparison and the write-error helper of the backup code on real files in
 * a temporary folder named after the process id.
 */
#include <unistd.h>

#include <fstream>

#include "backup/backup_texts.h"
#include "support/failing_opens.h"

namespace qs::backup {
namespace {

TEST(BackupTexts, CheckFileAndPartialWrite) {
  const auto dir = std::filesystem::temp_directory_path() / ("backup-texts-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A path with no file counts as empty text, so only "" equals it.
  EXPECT_TRUE(file_content_equals(dir / "missing", ""));
  EXPECT_FALSE(file_content_equals(dir / "missing", "x"));
  std::ofstream(dir / "f") << "abc";
  EXPECT_TRUE(file_content_equals(dir / "f", "abc"));
  EXPECT_FALSE(file_content_equals(dir / "f", "abcd"));
  {
    // There but not read: equal to nothing, not even to no bytes.
    test::FailingOpens full({"f"});
    EXPECT_FALSE(file_content_equals(dir / "f", "abc"));
    std::ofstream(dir / "g");
    test::FailingOpens empty({"g"});
    EXPECT_FALSE(file_content_equals(dir / "g", ""));
  }
  // Asking for the error text also deletes the partly written file, so f is gone on the next line.
  EXPECT_EQ(backup_write_error(dir / "f"), "백업 파일을 쓰지 못했어요.");
  EXPECT_FALSE(std::filesystem::exists(dir / "f"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qs::backup
