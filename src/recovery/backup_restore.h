#pragma once
// Restore from a backup folder or backup file: the wallet and the shop's
// records put back one file at a time (restore_file.h) behind the restore
// gate (restore_lock.h), each previous file kept beside its place. The
// restore only writes files: it never starts or stops the node; the wallet
// is replaced only while the node neither answers nor holds its folder.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "recovery/restore_file.h"

namespace qs::recovery {

namespace fs = std::filesystem;

inline constexpr std::string_view kReceiptMismatchText =
    "백업 내용이 완료 기록과 다릅니다. 현재 파일은 바꾸지 않았습니다. 다른 백업을 골라 주세요.";
inline constexpr std::string_view kTargetSettingChangedText =
    "복원 중 대상 폴더 설정이 바뀌었습니다. 대상 폴더를 확인하고 다시 시도해 주세요.";
inline constexpr std::string_view kNodeAnswersText = "노드가 응답하고 있습니다. 노드를 완전히 종료한 뒤 다시 시도해 주세요.";
inline constexpr std::string_view kWalletDoneNote = "노드를 켜면 적용됩니다. 지갑의 유효성은 노드가 확인합니다.";
inline constexpr std::string_view kCleanupWarningPrefix =
    "복원 임시 파일을 지우지 못했습니다. 이 컴퓨터를 안전하게 보관하고 다시 정리해 주세요: ";

struct RestoreDoneItem {
  std::string what;
  std::optional<std::string> previous;  // null when no file was in place
  std::string note;
};
const RecordForm<RestoreDoneItem>& record_form(Tag<RestoreDoneItem>);

struct RestoreFailedItem {
  std::string what;
  std::string why;
  std::optional<std::string> previous;
  bool changed = false;
};
const RecordForm<RestoreFailedItem>& record_form(Tag<RestoreFailedItem>);

// {ok, done, failed, restart_app, status, note}; the restore adds
// `cleanup_warning` after them only when the temporary folder stayed.
struct RestoreAnswer {
  bool ok = false;
  std::vector<RestoreDoneItem> done;
  std::vector<RestoreFailedItem> failed;
  bool restart_app = false;
  std::string status;
  std::string note;
  std::optional<std::string> cleanup_warning;  // the opened copy could not be removed
};
const RecordForm<RestoreAnswer>& record_form(Tag<RestoreAnswer>);

// One restore item: its key, the backup file, its label, and whether a
// backup without the file simply skips it.
struct RestoreItem {
  std::string_view key;
  std::string_view file;
  std::string_view label;
  bool skip_when_missing = false;
};
// The data rows after the wallet, in the order they are restored.
const std::vector<RestoreItem>& restore_data_items();

// Adds one outcome to `done` or `failed` and raises restart_app when a file
// was put back or a failure changed the target.
void record_restore_item(RestoreAnswer& answer, std::string_view label, const RestoreOutcome& outcome);

// The items a restore of `keys` from `backup_folder` puts back, in their
// order: the wallet (key "wallet") first, then the data rows of the keys
// given, a row that may be missing left out when the backup lacks it;
// unknown keys are ignored and a key given twice counts once.
struct PlannedRestoreItem {
  std::string_view label;
  std::string_view file;
  bool wallet = false;
};
std::vector<PlannedRestoreItem> plan_backup_items(const fs::path& backup_folder, const std::vector<std::string>& keys);

// Told each item's label and outcome as it ends.
using RestoreItemEnded = std::function<void(std::string_view label, const RestoreOutcome& outcome)>;

// Blocking: the planned items, the wallet into `node_folder` (where
// "wallet.dat" and ".lock" lie), the data rows into `data_folder` (created
// when missing). Item failures are reported in the answer, never as a
// failure of the whole.
RestoreAnswer apply_backup_items(const fs::path& backup_folder, const fs::path& data_folder,
                                 const fs::path& node_folder, const std::vector<std::string>& keys, bool node_answered,
                                 const RestoreItemEnded& ended = {});

// The whole restore of `path` (a backup folder, or a backup file that is
// unpacked into "restore-open"): the restore gate, the backup's completion
// record when it has one, the node asked ("getblockchaininfo") when the
// wallet is among the keys, the lock file and the folder settings checked
// again, what a stopped restore left tidied, the items under a record of
// their progress (restore_progress.h), the temporary folder removed.
// Answers the restore
// answer as JSON, or the text of a refusal of the whole restore (nothing
// changed). Blocking; `password` may be empty.
Result<Json> restore_from_backup_folder(std::string_view path, const std::vector<std::string>& keys,
                                        std::string_view password);

}  // namespace qs::recovery
