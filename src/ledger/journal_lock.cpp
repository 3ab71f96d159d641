/*
 * Prepares a folder and tries its lock file once, turning each way this can fail into a fixed
 * text.
 */
#include "ledger/journal_lock.h"

#include <string>

namespace qs::ledger {

Result<FileLock> acquire_ledger_lock(const std::filesystem::path& folder, std::string_view name) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // A folder that already exists is no error here.
  if (ec || !std::filesystem::is_directory(folder, ec)) return fail("원장 폴더 생성 실패");
  bool held_elsewhere = false;
  auto lock = FileLock::try_lock(folder / (std::string(name) + ".lock"), &held_elsewhere);
  if (lock) return lock;
  if (held_elsewhere) return fail("다른 프로세스가 원장을 처리 중입니다.");
  return fail("원장 잠금 파일 오류");
}

}  // namespace qs::ledger
