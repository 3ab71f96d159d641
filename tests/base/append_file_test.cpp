/*
 * Checks that opening a log for locked appending never creates it, admits one holder at a time and
 * reports which step failed.
 */
#include <unistd.h>

#include <fstream>

#include "base/append_file.h"

namespace qs {
namespace {

TEST(AppendFile, LockedAppend) {
  const auto dir = std::filesystem::temp_directory_path() / ("append-file-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto missing = open_append_locked(dir / "log");
  ASSERT_TRUE(std::holds_alternative<AppendLockFailure>(missing));
  EXPECT_EQ(std::get<AppendLockFailure>(missing).step, AppendLockStep::opening);
  EXPECT_FALSE(std::filesystem::exists(dir / "log"));
  std::ofstream(dir / "log") << "x";
  {
    // The inner scope keeps the first handle, and so its lock, alive while a second open in the
    // same process is refused; leaving it releases the lock for the open below.
    auto first = open_append_locked(dir / "log");
    ASSERT_TRUE(std::holds_alternative<LockedAppendFile>(first));
    auto second = open_append_locked(dir / "log");
    ASSERT_TRUE(std::holds_alternative<AppendLockFailure>(second));
    EXPECT_EQ(std::get<AppendLockFailure>(second).step, AppendLockStep::locking);
  }
  EXPECT_TRUE(std::holds_alternative<LockedAppendFile>(open_append_locked(dir / "log")));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qs
