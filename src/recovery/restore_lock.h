#pragma once
// The restore lock: restore-like work (backup restore, restore preview,
// clean-up of the temporary restore folder, the words restore's set-aside
// and its undo swap) runs alone in this process, alone among the program's
// copies on this computer, and only while the node is stopped. Nothing ever
// waits for any of these locks: a second caller is refused at once.
//
// The three locks, always taken in this order and released in reverse:
//   1. the process-wide flag `restore_in_progress_for_tests` (claim/clear below, or
//      through begin_restore);
//   2. the restore lock file ".quillstone-restore.lock" in the program's
//      data folder, under an open-file-description lock (acquire_restore_lock);
//   3. the node folder lock: the node's own ".lock" under an exclusive
//      open-file-description lock, which fails while the node runs (it
//      holds a classic POSIX lock on that file), plus the node folder held
//      open; guarded in-process by a mutex that is only ever try-locked
//      (lock_node_folder_for_restore).
//
// Linux cannot forbid moving a held folder or replacing a held file, so the
// check_* functions compare what is held with what the paths name now and
// stop the work when they differ.
//
// A words-restore step that moves wallet files does, in order:
//   if (!claim_restore_in_progress()) fail(ErrorKind::Busy, kOtherRestoreText);
//   auto lock = acquire_restore_lock(app_folder);           // else its text
//   auto node = lock_node_folder_for_restore(node_folder);  // else its text
//   check_restore_lock_unchanged(*node);                    // else its text
//   ... the moves ...
//   node->release(); lock->release(); clear_restore_in_progress();
// (wallet_aside.h does exactly this for the set-aside and the undo swap.)
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/held_files.h"

namespace qs::recovery {

namespace fs = std::filesystem;

inline constexpr std::string_view kRestoreLockFileName = ".quillstone-restore.lock";
inline constexpr std::string_view kNodeLockFileName = ".lock";

inline constexpr std::string_view kWordsRestoreBusyText =
    "복구 단어로 지갑을 되살리는 중입니다. 끝나거나 되돌린 뒤 다시 시도해 주세요.";
inline constexpr std::string_view kOtherRestoreText = "다른 복원이 진행 중입니다. 끝난 뒤 다시 시도해 주세요.";
inline constexpr std::string_view kRestoreLockPathText = "복원 잠금 파일을 확인해 주세요.";
inline constexpr std::string_view kRestoreLockChangedText =
    "복원 잠금 파일이 바뀌었습니다. 복원을 멈추고 앱을 다시 열어 주세요.";
inline constexpr std::string_view kNodeFolderUnresolvedPrefix =
    "노드 폴더를 확인하지 못했습니다. 폴더를 확인해 주세요: ";
inline constexpr std::string_view kNodeLockNotRegularText = "노드 잠금 파일이 일반 파일이 아닙니다. 폴더를 확인해 주세요.";
inline constexpr std::string_view kNodeFolderChangedText =
    "노드 폴더나 잠금 파일이 바뀌었습니다. 복원을 멈췄습니다. 폴더를 확인한 뒤 다시 시도해 주세요.";
inline constexpr std::string_view kWalletOutsideNodeFolderText =
    "확인한 노드 폴더의 지갑만 되돌릴 수 있습니다. 폴더를 다시 확인해 주세요.";
inline constexpr std::string_view kWalletIsLockFileText = "지갑과 잠금 파일이 같은 파일입니다. 다른 백업을 골라 주세요.";

// "노드 폴더를 단독으로 사용할 수 없습니다. 노드를 완전히 종료한 뒤 다시 시도해 주세요: "
// followed by the error's text.
std::string node_folder_busy_error(std::string_view why);
// The fixed text for a restore lock held by another copy of the program;
// the error itself is not shown.
std::string restore_busy_message(const Error& error);

// Two paths equal component by component, as spelled ("." components and
// a trailing separator do not count; ".." and links are not resolved).
bool path_eq(const fs::path& a, const fs::path& b);

// ---------------------------------------------------------------- the flag

// Compare-and-set from false to true; false when it was already set.
bool claim_restore_in_progress();
// A plain store of false (release ordering).
void clear_restore_in_progress();
bool restore_in_progress_for_tests();

// ---------------------------------------------------------------- the restore lock file

// ".quillstone-restore.lock" in a folder, held under its lock. The file is
// created empty when missing and is never written, truncated or deleted.
class RestoreLockFile {
 public:
  RestoreLockFile() = default;
  RestoreLockFile(fs::path path, UniqueFd file) : path_(std::move(path)), file_(std::move(file)) {}
  RestoreLockFile(RestoreLockFile&&) noexcept = default;
  RestoreLockFile& operator=(RestoreLockFile&&) noexcept = default;

  // The canonical folder joined with the file name.
  const fs::path& path() const { return path_; }
  int fd() const { return file_.get(); }
  bool held() const { return file_.valid(); }
  // Closes the file, which drops the lock.
  void release() {
    file_.reset();
    path_.clear();
  }

 private:
  fs::path path_;
  UniqueFd file_;
};

// Creates `folder` (and its parents), resolves it, opens the lock file in
// it and locks it without waiting. Texts: the node-folder busy text with
// the error when the folder cannot be made, resolved or the file opened;
// kRestoreLockPathText for a folder or link of that name;
// restore_busy_message when another holder has it; kRestoreLockChangedText
// when the path no longer names the file right after locking.
Result<RestoreLockFile> acquire_restore_lock(const fs::path& folder);
// The lock file's path still names the held file; else kRestoreLockChangedText.
Status check_restore_lock_file_unchanged(const RestoreLockFile& lock);

// ---------------------------------------------------------------- the gate

// What begin_restore hands out: `restore_in_progress_for_tests` set and the restore
// lock file of the data folder held. Releasing it (or destroying it)
// closes the lock file, then clears the flag.
class RestoreGuard {
 public:
  RestoreGuard() = default;
  explicit RestoreGuard(RestoreLockFile lock) : lock_(std::move(lock)), active_(true) {}
  RestoreGuard(RestoreGuard&& other) noexcept;
  RestoreGuard& operator=(RestoreGuard&& other) noexcept;
  RestoreGuard(const RestoreGuard&) = delete;
  RestoreGuard& operator=(const RestoreGuard&) = delete;
  ~RestoreGuard() { release(); }

  const RestoreLockFile* lock_file() const { return lock_ ? &*lock_ : nullptr; }
  void release();

 private:
  std::optional<RestoreLockFile> lock_;
  bool active_ = false;
};

// The gate of the backup restore, the preview and the clean-up: refused
// with kWordsRestoreBusyText while a words restore runs or rescans, or its
// record stands at "set_aside", "creating" or "undoing"; with
// kOtherRestoreText when the flag is taken; with acquire_restore_lock's
// text (the flag cleared again) when the lock file cannot be had. The
// program's data folder is created when missing.
Result<RestoreGuard> begin_restore();

// ---------------------------------------------------------------- the node folder lock

// The node's folder, held: its ".lock" locked (so the node is not running
// and cannot start on it) and the folder itself open. Released in the
// order lock file, folder, in-process mutex.
class NodeFolderLock {
 public:
  NodeFolderLock() = default;
  NodeFolderLock(fs::path folder, fs::path canonical_folder, std::unique_lock<std::mutex> guard, UniqueFd lock_file,
                 UniqueFd folder_handle);
  NodeFolderLock(NodeFolderLock&& other) noexcept;
  NodeFolderLock& operator=(NodeFolderLock&& other) noexcept;
  NodeFolderLock(const NodeFolderLock&) = delete;
  NodeFolderLock& operator=(const NodeFolderLock&) = delete;
  ~NodeFolderLock() { release(); }

  // The folder exactly as the caller gave it.
  const fs::path& folder() const { return folder_; }
  // Its canonical form when it was locked; wallet.dat is looked for here.
  const fs::path& canonical_folder() const { return canonical_folder_; }
  int lock_file() const { return lock_file_.get(); }
  int folder_handle() const { return folder_handle_.get(); }
  bool held() const { return folder_handle_.valid(); }
  void release();

 private:
  fs::path folder_;
  fs::path canonical_folder_;
  std::unique_lock<std::mutex> guard_;
  UniqueFd lock_file_;
  UniqueFd folder_handle_;
};

// `node_folder` is the folder of the node's own files (where "wallet.dat"
// and ".lock" lie: node_network_dir of the node data folder). Texts:
// kOtherRestoreText when this process already holds a node folder;
// kNodeFolderUnresolvedPrefix + error when it cannot be resolved (also
// when it does not exist); node_folder_busy_error when it is not a real
// folder, ".lock" cannot be opened, or the node holds ".lock";
// kNodeLockNotRegularText for a ".lock" that is a folder or a link; the
// text of check_restore_lock_unchanged. ".lock" is created empty when
// missing.
Result<NodeFolderLock> lock_node_folder_for_restore(const fs::path& node_folder);

// kNodeFolderChangedText unless the folder still resolves to the same
// canonical path, that path is still the held folder, and ".lock" in it is
// still the held lock file. Any error counts as a change.
Status check_restore_lock_unchanged(const NodeFolderLock& lock);

// Right before wallet.dat is replaced: the lock unchanged, `target` exactly
// "wallet.dat" in the canonical folder (compared component by component as
// spelled), and neither `source` nor `target` the node's lock file.
Status check_restore_target_folder(const NodeFolderLock& lock, const fs::path& source, const fs::path& target);

}  // namespace qs::recovery
