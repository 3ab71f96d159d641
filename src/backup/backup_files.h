#pragma once
// The file-safety layer under every backup writer: private work folders,
// copies that are read back before they count, the "-previous" naming rule,
// and publication of one finished file beside its former copy with
// roll-back. At every moment the destination holds the former backup or the
// new one; when even the roll-back fails, verified snapshots stay in a kept
// work folder with "RECOVERY.txt" and the lock file keeps further
// publications away until a person has looked.
//
// The single-file operations answer Errors (the system's error or one of
// the English texts below); the folder and publication operations answer a
// finished Korean sentence.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/held_files.h"

namespace qs::backup {

namespace fs = std::filesystem;

inline constexpr std::string_view kNotRegularFileText = "Expected a regular file, not a directory or symbolic link";
inline constexpr std::string_view kComparisonMissingText = "Backup comparison file is missing";
inline constexpr std::string_view kSizeChangedText = "Backup file size changed";
inline constexpr std::string_view kReadbackMismatchText = "Backup readback did not match";
inline constexpr std::string_view kFileGrewText = "Backup file grew";
inline constexpr std::string_view kSourceMissingText = "Backup source is missing";
inline constexpr std::string_view kSourceChangedText = "Backup source changed while copying";
inline constexpr std::string_view kRollbackRemoveText = "New backup could not be removed during rollback";
inline constexpr std::string_view kEmptyBackupText = "Refusing an empty completed backup";

// Called with a step name before the steps of a publication; an error
// stops it there. Production passes none; tests fail chosen steps.
using Checkpoint = std::function<Status(std::string_view step)>;

// Yes for a regular file, no when nothing is there; a folder, a link, a
// FIFO, a socket or a device is kNotRegularFileText.
Result<bool> regular_file_exists(const fs::path& path);

// A new file (O_EXCL, never following a link, mode 0600), open for the
// caller to stream into and flush; EEXIST when anything is at the path.
Result<UniqueFd> create_new_file(const fs::path& path);

// Test hook: while set, the making of a work folder or a new file of a
// backup, or a write into such a file, fails with the system error number
// it answers for the path and step (a full or a read-only drive without
// one); null clears it.
enum class StorageStep { make, write };
using StorageFault = std::function<int(const fs::path& path, StorageStep step)>;
void set_storage_fault_for_tests(StorageFault fault);

// Moves a finished file `from` over `to` in one step: the source is
// flushed, renamed, and the target's folder flushed before this returns.
Status replace_file_write_through(const fs::path& from, const fs::path& to);

// Same size, then the same bytes, 64 KiB at a time; the second file growing
// after the sizes were taken is kFileGrewText, shrinking an unexpected end.
Status compare_files(const fs::path& first, const fs::path& second);

// Copies `source` to the new file `destination`, flushes it and compares
// the two. With a checkpoint the steps are "<label>:read", "<label>:create",
// "<label>:write" (before each block), "<label>:sync", "<label>:verify".
// A partial destination stays for the work folder's owner to remove.
Status copy_verified(const fs::path& source, const fs::path& destination, std::string_view label = "copy",
                       const Checkpoint& checkpoint = {});

// Streams `source` (links followed) into the new file `destination`; the
// system's error on failure, a partial destination left for the work
// folder's owner to remove.
Status copy_into_new_file(const fs::path& source, const fs::path& destination);

// A private, uniquely named folder (".qs-backup-<pid>-<nanos>-<counter>",
// 0700) that removes itself with its contents when released, unless `keep`.
// It is held (work_leftovers.h) while the record lives, so no sweep of
// another process takes it for a killed backup's.
class BackupWorkDir {
 public:
  BackupWorkDir() = default;
  BackupWorkDir(fs::path path, UniqueFd held) : path_(std::move(path)), held_(std::move(held)) {}
  BackupWorkDir(BackupWorkDir&& other) noexcept;
  BackupWorkDir& operator=(BackupWorkDir&& other) noexcept;
  BackupWorkDir(const BackupWorkDir&) = delete;
  BackupWorkDir& operator=(const BackupWorkDir&) = delete;
  ~BackupWorkDir();

  const fs::path& path() const { return path_; }
  bool keep = false;
  // Removes the folder now (unless kept); the record is empty afterwards.
  void release();

 private:
  fs::path path_;
  UniqueFd held_;
};

inline constexpr std::string_view kWorkDirMissingText = "백업 작업 폴더가 없습니다. 저장할 폴더를 다시 골라 주세요.";
inline constexpr std::string_view kWorkDirCheckText = "백업 폴더를 확인하지 못했습니다. 폴더 권한을 확인하세요: ";
inline constexpr std::string_view kClockBeforeEpochText = "컴퓨터 시간을 확인한 뒤 백업을 다시 시도하세요.";
inline constexpr std::string_view kWorkDirCreateText =
    "비공개 백업 작업 폴더를 만들지 못했습니다. 저장 공간과 권한을 확인하세요: ";
inline constexpr std::string_view kWorkDirCollidedText = "백업 작업 폴더가 겹쳤습니다. 잠시 뒤 다시 시도하세요.";

// A work folder inside `folder` (absolute, existing; canonicalised first),
// after the work folders there of backups no longer running are removed.
Result<BackupWorkDir> create_backup_work_dir(const fs::path& folder);

// The lock file that serialises publications to one backup file.
class PublishLock {
 public:
  PublishLock() = default;
  explicit PublishLock(fs::path path) : held(true), path_(std::move(path)) {}
  PublishLock(PublishLock&& other) noexcept;
  PublishLock& operator=(PublishLock&& other) noexcept;
  PublishLock(const PublishLock&) = delete;
  PublishLock& operator=(const PublishLock&) = delete;
  ~PublishLock();

  const fs::path& path() const { return path_; }
  bool held = false;

 private:
  fs::path path_;
};

inline constexpr std::string_view kPublishLockedText =
    "다른 백업이 저장 중이거나 이전 작업이 중단됐습니다. 백업 작업과 복구 사본을 확인한 뒤 다시 시도하세요. 잠금 파일: ";
inline constexpr std::string_view kPublishLockCreateText = "백업 저장 잠금을 만들지 못했습니다. 폴더 권한을 확인하세요: ";
inline constexpr std::string_view kPublishLockWriteText = "백업 저장 잠금을 확인하지 못했습니다. 다시 시도하세요: ";

// Creates the lock file new, writes "Quillstone backup publication\n
// process=<pid>\n" and flushes it.
Result<PublishLock> acquire_publish_lock(const fs::path& lock_path);

// stem + "-previous" + extension (".zip.qnlock", ".zip", else from the last
// "."), beside the file.
Result<fs::path> previous_backup_path(const fs::path& backup_file);

// What one publication swap works on; the four flags are written as the
// steps succeed, so a roll-back undoes exactly what changed.
struct PublishInputs {
  fs::path source;
  fs::path new_file;
  fs::path old_latest;
  fs::path old_previous;
  fs::path work_dir;
  fs::path latest;
  fs::path previous;
  PublishLock* lock = nullptr;
  Checkpoint checkpoint;
  bool had_latest = false;
  bool had_previous = false;
  bool previous_replaced = false;
  bool latest_replaced = false;
};
Status publish_swap(PublishInputs& in);

// Puts the saved copy back over `target` (through `temp_name` in the work
// folder), or removes a target that did not exist before.
Status rollback_backup_target(const fs::path& target, const fs::path& saved, bool target_existed,
                                const fs::path& work_dir, std::string_view temp_name,
                                const Checkpoint& checkpoint = {});

inline constexpr std::string_view kPublishBadPathText = "백업 저장 경로가 올바르지 않습니다. 저장 폴더를 다시 골라 주세요.";
inline constexpr std::string_view kPublishNoFolderText = "백업 저장 폴더가 없습니다.";
inline constexpr std::string_view kPublishFolderCheckText = "백업 저장 폴더를 확인하지 못했습니다. 폴더 권한을 확인하세요: ";
inline constexpr std::string_view kPublishNoNameText = "백업 파일 이름이 없습니다.";
inline constexpr std::string_view kPublishSamePathText =
    "작업 파일과 기존 백업이 같은 경로입니다. 별도 작업 폴더에서 다시 만들어 주세요.";
inline constexpr std::string_view kPublishKeptText =
    "백업을 저장하지 못했습니다. 기존 백업은 보존했습니다. 저장 공간과 폴더 권한을 확인한 뒤 다시 시도하세요: ";
inline constexpr std::string_view kPublishStuckText =
    "백업 저장과 원상 복구를 끝내지 못했습니다. 다시 저장하지 말고 보존한 원본을 확인하세요. 복구 폴더: ";

// Publishes the finished `work_file` as `destination`; the former file
// becomes its previous copy.
Status publish_backup_file(const fs::path& work_file, const fs::path& destination, const Checkpoint& checkpoint = {});

// The lock file of a destination: ".<name>.publish-lock" beside it.
fs::path publish_lock_path(const fs::path& canonical_folder, const fs::path& file_name);

}  // namespace qs::backup
