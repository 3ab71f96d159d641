#include <unistd.h>

#include <fstream>

#include "base/append_file.h"

namespace qs {
namespace {

TEST(AppendFile, LockedAppendAndTexts) {
  const auto dir = std::filesystem::temp_directory_path() / ("append-file-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto missing = open_append_locked(dir / "log");
  ASSERT_TRUE(std::holds_alternative<AppendLockFailure>(missing));
  EXPECT_EQ(std::get<AppendLockFailure>(missing).step, AppendLockStep::opening);
  EXPECT_FALSE(std::filesystem::exists(dir / "log"));
  std::ofstream(dir / "log") << "x";
  {
    auto first = open_append_locked(dir / "log");
    ASSERT_TRUE(std::holds_alternative<LockedAppendFile>(first));
    auto second = open_append_locked(dir / "log");
    ASSERT_TRUE(std::holds_alternative<AppendLockFailure>(second));
    EXPECT_EQ(std::get<AppendLockFailure>(second).step, AppendLockStep::locking);
  }
  EXPECT_TRUE(std::holds_alternative<LockedAppendFile>(open_append_locked(dir / "log")));
  std::filesystem::remove_all(dir);
  EXPECT_EQ(file_open_failure_text(std::make_error_code(std::errc::no_such_file_or_directory)).rfind("파일을 열지 못했어요: ", 0), 0u);
  EXPECT_EQ(text_error("거절").message, "거절");
}

}  // namespace
}  // namespace qs
