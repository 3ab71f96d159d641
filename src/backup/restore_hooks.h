#pragma once
// The restore operations that the wallet import and the dropped-file
// restore hand their work to. They live with the restore code, which builds
// on this module, so they reach it through this narrow interface, installed
// once at start-up by the restore code's own wiring.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qs::backup {

inline constexpr std::string_view kRestoreMissingText = "복원 기능을 쓸 수 없습니다. 프로그램을 다시 열어 주세요.";

struct RestoreOperations {
  // A backup folder or locked backup file, the item keys and an optional
  // key or password: the restore's answer {ok, status, done, failed,
  // restart_app, ...} or its refusal.
  std::function<Result<Json>(std::string_view source, const std::vector<std::string>& keys,
                             std::string_view password)>
      restore_from_backup_folder;
  // The preview {items, day, empty, note} of a backup with its key or
  // password.
  std::function<Result<Json>(std::string_view source, std::string_view password)> describe_backup_contents;
  // Removes the restore's "restore-open" work folder; never fails.
  std::function<void()> clean_restore_open_temp;
};

// Replaces the installed operations (tests install doubles).
void install_restore_operations(RestoreOperations operations);

// The installed operations; kRestoreMissingText when none is installed.
Result<Json> restore_from_backup_folder_op(std::string_view source, const std::vector<std::string>& keys,
                                           std::string_view password);
Result<Json> describe_backup_contents_op(std::string_view source, std::string_view password);
void clean_restore_open_temp_op();

}  // namespace qs::backup
