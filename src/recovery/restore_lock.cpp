/*
 * Lets restore work run alone by combining an in-process flag, a lock file in the data folder and
 * a lock on the node's own file. Both file locks follow one path: resolve the folder, open it,
 * open the lock file relative to that open folder, lock it without waiting, then compare the held
 * descriptors with what the paths name. begin_restore joins the flag and the first file into a
 * guard, while the node folder is locked by a separate call. Moving a guard leaves its source with
 * nothing to give back, so each lock is returned once.
 */
#include "recovery/restore_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>
#include <vector>

#include "base/files.h"
#include "home/paths.h"
#include "node_rpc/node_rpc.h"
#include "node_rpc/words_restore.h"

namespace qs::recovery {

namespace {

std::atomic<bool> g_restore_in_progress{false};

// With this mutex a second caller in the same process is told that another restore is running.
// Without it that caller would fail at the lock file, because open-file-description locks also
// conflict between two opens in one process, and would blame the node.
std::mutex& node_folder_mutex() {
  static std::mutex m;
  return m;
}

// An existing file keeps its content, since nothing here truncates it; 0600 applies only to one
// created now. An exclusive lock needs write access, and close-on-exec keeps a started program
// from inheriting the descriptor and with it the lock. The caller reads errno after a negative
// return.
int open_lock_file_at(int dir_fd, std::string_view name) {
  const std::string n(name);
  int fd;
  do {
    // Non-blocking so that a FIFO put in its place cannot hold the open.
    fd = ::openat(dir_fd, n.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool is_dir_or_link(const struct stat& st) { return S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode); }

// How a lock file in a held folder was opened: the descriptor, or the text
// for a name that is not a plain file, or the system's error.
struct OpenedLockFile {
  UniqueFd fd;
  bool not_regular = false;
  std::optional<Error> error;
};

OpenedLockFile open_held_lock_file(int dir_fd, std::string_view name) {
  OpenedLockFile out;
  // When this look fails, as it does for a missing file, the open below decides: it creates the
  // file or gives the error.
  if (auto st = stat_at(dir_fd, std::string(name)); st && is_dir_or_link(*st)) {
    out.not_regular = true;
    return out;
  }
  out.fd.reset(open_lock_file_at(dir_fd, name));
  if (!out.fd.valid()) {
    const int err = errno;
    // A folder or link put there since the look.
    if (err == ELOOP || err == EISDIR) {
      out.not_regular = true;
    } else {
      out.error = os_error(err);
    }
    return out;
  }
  struct stat st {};
  // fstat asks about the file really opened, so a FIFO or device that passed the earlier look is
  // caught here and closed again.
  if (::fstat(out.fd.get(), &st) != 0) {
    out.error = os_error(errno);
    out.fd.reset();
  } else if (!S_ISREG(st.st_mode)) {
    out.not_regular = true;
    out.fd.reset();
  }
  return out;
}

std::vector<std::string> spelled_components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) {
    const std::string s = part.string();
    if (s.empty() || s == ".") continue;
    out.push_back(s);
  }
  return out;
}

bool identity_holds(int fd, const fs::path& path) {
  auto same = same_file_identity(fd, path);
  return same.ok() && *same;
}

// The words restore holds the wallet: its run or rescan is under way in
// this process, or its record stands at a step that has moved wallet files.
bool words_restore_holds_wallet() {
  if (words_restore_running() || wallet_rescan_active()) return true;
  // The record outlives the process, so a words restore cut off midway still blocks other restores
  // after a new start.
  const auto state = load_words_restore_state(app_home_dir());
  if (!state) return false;
  return state->stage == "set_aside" || state->stage == "creating" || state->stage == "undoing";
}

}  // namespace

std::string node_folder_busy_error(std::string_view why) {
  return "노드 폴더를 단독으로 사용할 수 없습니다. 노드를 완전히 종료한 뒤 다시 시도해 주세요: " + std::string(why);
}

std::string restore_busy_message(const Error&) {
  return "다른 Quillstone에서 복원이나 정리를 진행 중입니다. 끝난 뒤 다시 시도해 주세요.";
}

bool path_eq(const fs::path& a, const fs::path& b) { return spelled_components(a) == spelled_components(b); }

// Of several threads calling at once, at most one gets true. Acquire here pairs with the release
// store in clear_restore_in_progress, so the new holder sees what the last one wrote before
// letting go.
bool claim_restore_in_progress() {
  bool expected = false;
  return g_restore_in_progress.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

// The store does not ask who holds the flag, so only the caller whose claim returned true may call
// this; a refused caller would free another's claim.
void clear_restore_in_progress() { g_restore_in_progress.store(false, std::memory_order_release); }

bool restore_in_progress_for_tests() { return g_restore_in_progress.load(std::memory_order_acquire); }

// ---------------------------------------------------------------- restore lock file

Result<RestoreLockFile> acquire_restore_lock(const fs::path& folder) {
  if (auto made = ensure_owner_only_dir(folder); !made) {
    std::error_code ec;
    // A folder that exists but cannot be narrowed is still usable.
    if (!fs::is_directory(folder, ec)) return fail(node_folder_busy_error(made.message()));
  }
  auto canonical = canonical_path(folder);
  if (!canonical) return fail(node_folder_busy_error(canonical.message()));
  auto dir = check_is_directory(*canonical);
  if (!dir) return fail(node_folder_busy_error(dir.message()));
  OpenedLockFile opened = open_held_lock_file(dir->get(), kRestoreLockFileName);
  if (opened.not_regular) return fail(std::string(kRestoreLockPathText));
  if (opened.error) return fail(node_folder_busy_error(opened.error->message));
  if (auto locked = try_lock_file_exclusive(opened.fd.get()); !locked)
    return fail(ErrorKind::Busy, restore_busy_message(locked.error()));
  RestoreLockFile lock(*canonical / kRestoreLockFileName, std::move(opened.fd));
  // The file may have been replaced between opening and locking. The lock would then sit on a file
  // this path no longer names, and another copy could lock the new one at the same time.
  if (auto same = check_restore_lock_file_unchanged(lock); !same) {
    lock.release();
    return std::move(same).take_error();
  }
  return lock;
}

Status check_restore_lock_file_unchanged(const RestoreLockFile& lock) {
  if (!lock.held() || !identity_holds(lock.fd(), lock.path())) return fail(std::string(kRestoreLockChangedText));
  return {};
}

// ---------------------------------------------------------------- gate

RestoreGuard::RestoreGuard(RestoreGuard&& other) noexcept
    : lock_(std::move(other.lock_)), active_(std::exchange(other.active_, false)) {
  // A moved-from optional still holds a value, so it is emptied by hand. active_ went over by
  // exchange, so the old guard's destructor cannot clear the flag under the new one.
  other.lock_.reset();
}

RestoreGuard& RestoreGuard::operator=(RestoreGuard&& other) noexcept {
  if (this != &other) {
    release();
    lock_ = std::move(other.lock_);
    other.lock_.reset();
    active_ = std::exchange(other.active_, false);
  }
  return *this;
}

// A second call finds nothing left and does nothing. The file goes before the flag: in the other
// order a new caller could claim the flag and still be refused by the lock this guard has open.
void RestoreGuard::release() {
  if (lock_) {
    lock_->release();
    lock_.reset();
  }
  if (std::exchange(active_, false)) clear_restore_in_progress();
}

Result<RestoreGuard> begin_restore() {
  if (words_restore_holds_wallet()) return fail(std::string(kWordsRestoreBusyText));
  if (!claim_restore_in_progress()) return fail(ErrorKind::Busy, std::string(kOtherRestoreText));
  auto lock = acquire_restore_lock(app_home_dir());
  if (!lock) {
    // No guard exists yet to do this, and a flag left set would refuse the next begin_restore.
    clear_restore_in_progress();
    return std::move(lock).take_error();
  }
  return RestoreGuard(std::move(*lock));
}

// ---------------------------------------------------------------- node folder lock

NodeFolderLock::NodeFolderLock(fs::path folder, fs::path canonical_folder, std::unique_lock<std::mutex> guard,
                               UniqueFd lock_file, UniqueFd folder_handle)
    : folder_(std::move(folder)),
      canonical_folder_(std::move(canonical_folder)),
      guard_(std::move(guard)),
      lock_file_(std::move(lock_file)),
      folder_handle_(std::move(folder_handle)) {}

NodeFolderLock::NodeFolderLock(NodeFolderLock&& other) noexcept
    : folder_(std::move(other.folder_)),
      canonical_folder_(std::move(other.canonical_folder_)),
      guard_(std::move(other.guard_)),
      lock_file_(std::move(other.lock_file_)),
      folder_handle_(std::move(other.folder_handle_)) {}

NodeFolderLock& NodeFolderLock::operator=(NodeFolderLock&& other) noexcept {
  if (this != &other) {
    release();
    folder_ = std::move(other.folder_);
    canonical_folder_ = std::move(other.canonical_folder_);
    guard_ = std::move(other.guard_);
    lock_file_ = std::move(other.lock_file_);
    folder_handle_ = std::move(other.folder_handle_);
  }
  return *this;
}

// The mutex goes last, so that the next caller in this process meets closed descriptors. A
// std::mutex must be unlocked by the thread that locked it, so release or destroy the object on
// the thread that took it.
void NodeFolderLock::release() {
  lock_file_.reset();
  folder_handle_.reset();
  folder_.clear();
  canonical_folder_.clear();
  if (guard_.owns_lock()) guard_.unlock();
  guard_ = {};
}

Result<NodeFolderLock> lock_node_folder_for_restore(const fs::path& node_folder) {
  std::unique_lock<std::mutex> guard(node_folder_mutex(), std::try_to_lock);
  if (!guard.owns_lock()) return fail(ErrorKind::Busy, std::string(kOtherRestoreText));
  auto canonical = canonical_path(node_folder);
  if (!canonical) return fail(std::string(kNodeFolderUnresolvedPrefix) + canonical.message());
  auto dir = check_is_directory(*canonical);
  if (!dir) return fail(node_folder_busy_error(dir.message()));
  OpenedLockFile opened = open_held_lock_file(dir->get(), kNodeLockFileName);
  if (opened.not_regular) return fail(std::string(kNodeLockNotRegularText));
  if (opened.error) return fail(node_folder_busy_error(opened.error->message));
  // The running node holds a classic POSIX lock on this file.
  if (auto locked = try_lock_file_exclusive(opened.fd.get()); !locked)
    return fail(node_folder_busy_error(locked.message()));
  NodeFolderLock lock(node_folder, *canonical, std::move(guard), std::move(opened.fd), std::move(*dir));
  if (auto same = check_restore_lock_unchanged(lock); !same) {
    lock.release();
    return std::move(same).take_error();
  }
  return lock;
}

Status check_restore_lock_unchanged(const NodeFolderLock& lock) {
  const Error changed = fail(std::string(kNodeFolderChangedText));
  if (!lock.held()) return changed;
  // Catches a link pointed elsewhere: a folder given as /n that led to /a and now leads to /b
  // resolves differently.
  auto again = canonical_path(lock.folder());
  if (!again || !path_eq(*again, lock.canonical_folder())) return changed;
  // The path can read the same while a different folder now stands there, which only the identity
  // shows.
  if (!identity_holds(lock.folder_handle(), lock.canonical_folder())) return changed;
  if (!identity_holds(lock.lock_file(), lock.canonical_folder() / kNodeLockFileName)) return changed;
  return {};
}

Status check_restore_target_folder(const NodeFolderLock& lock, const fs::path& source, const fs::path& target) {
  if (auto same = check_restore_lock_unchanged(lock); !same) return same;
  if (!path_eq(target, lock.canonical_folder() / "wallet.dat")) return fail(std::string(kWalletOutsideNodeFolderText));
  // A check that cannot be made is not a refusal here.
  for (const fs::path* p : {&source, &target}) {
    // Names alone do not settle this: a wallet.dat that is a hard link to .lock passes the
    // spelling test above but is the same file.
    auto same = same_file_identity(lock.lock_file(), *p);
    if (same.ok() && *same) return fail(std::string(kWalletIsLockFileText));
  }
  return {};
}

}  // namespace qs::recovery
