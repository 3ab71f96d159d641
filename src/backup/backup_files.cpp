/*
 * Copies backup files with verification and publishes a finished one over the latest, keeping the
 * one it replaces as "-previous". publish_backup_file takes a lock file, makes a work folder
 * beside the destination and runs publish_swap, which snapshots the old files before replacing
 * any. PublishInputs carries the paths and records how far the swap got, and on failure those
 * flags tell the rollback what to restore. If the rollback fails as well, the work folder and the
 * lock are left in place so that the original copies survive.
 */
#include "backup/backup_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

#include "backup/work_leftovers.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/never_destroyed.h"
#include "base/slot.h"
#include "home/paths.h"
#include "keystore/owner_only.h"

namespace qs::backup {

namespace {

constexpr std::size_t kFileBlock = 65536;

// An empty checkpoint lets each step pass. Otherwise its failure is returned before the named step
// begins, so a test or caller can stop the work at a precise point.
Status publish_step(const Checkpoint& checkpoint, std::string_view name) {
  if (!checkpoint) return {};
  return checkpoint(name);
}

// Joins label and step, so copying the new file reports "new:read", "new:create", then "new:write"
// once per block, "new:sync" and "new:verify".
Status copy_step(const Checkpoint& checkpoint, std::string_view label, std::string_view what) {
  if (!checkpoint) return {};
  return checkpoint(std::string(label) + ":" + std::string(what));
}

// O_NOFOLLOW refuses a symbolic link put there after the caller's lstat check, and O_NONBLOCK
// keeps a pipe from blocking the open.
Result<UniqueFd> open_backup_for_reading(const fs::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error(errno);
  return UniqueFd(fd);
}

// Asks the open descriptor, not the path, so the size belongs to the file being read even if the
// name now points elsewhere.
Result<std::uint64_t> open_file_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_error(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

// One read that retries an interruption.
ssize_t read_block(int fd, unsigned char* buf, std::size_t n) {
  ssize_t got;
  do {
    got = ::read(fd, buf, n);
  } while (got < 0 && errno == EINTR);
  return got;
}

// Exactly n bytes, repeating short reads; an early end is EIO-like.
Status read_block_exact(int fd, unsigned char* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = read_block(fd, buf + done, n - done);
    if (got < 0) return os_error(errno);
    if (got == 0) return fail("unexpected end of file");
    done += static_cast<std::size_t>(got);
  }
  return {};
}

// write may take fewer bytes than offered, so the rest is offered again from where it stopped. An
// interruption before any byte was written is simply retried.
Status write_block_all(int fd, const unsigned char* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t put = ::write(fd, buf + done, n - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    done += static_cast<std::size_t>(put);
  }
  return {};
}

// Streams `in` to its end into `out`; `before_block` may stop it before
// each block is written. The bytes copied are added to `total`.
Status stream_copy(int in, int out, const std::function<Status()>& before_block, std::uint64_t& total) {
  std::vector<unsigned char> block(kFileBlock);
  for (;;) {
    const ssize_t n = read_block(in, block.data(), block.size());
    if (n < 0) return os_error(errno);
    if (n == 0) return {};
    if (before_block) {
      if (auto s = before_block(); !s) return s;
    }
    if (auto w = write_block_all(out, block.data(), static_cast<std::size_t>(n)); !w) return w;
    total += static_cast<std::uint64_t>(n);
  }
}

Slot<StorageFault>& storage_fault() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<Slot<StorageFault>> fault;
  return *fault;
}

// The error a test made for the path and step, else 0.
int storage_fault_at(const fs::path& path, StorageStep step) {
  const auto fault = storage_fault().get();
  return fault && *fault ? (*fault)(path, step) : 0;
}

Status write_fault_at(const fs::path& path) {
  if (const int err = storage_fault_at(path, StorageStep::write)) return os_error(err);
  return {};
}

std::atomic<std::uint64_t>& work_dir_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

// std::to_string has no overload for a 128-bit integer. Digits come out lowest first and are put
// in front: 120 gives "0", "20", "120".
std::string nanos_text(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v != 0) {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return out;
}

// Errors are dropped on purpose: this runs during clean-up, also from a destructor, where nothing
// could be returned.
void remove_work_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

bool name_ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// Three outcomes: true for a regular file, false when nothing is there, an error for the rest.
// lstat does not follow links, so a symbolic link is an error even when it leads to a regular
// file.
Result<bool> regular_file_exists(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    return os_error(errno);
  }
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegularFileText));
  return true;
}

void set_storage_fault_for_tests(StorageFault fault) { storage_fault().put(std::move(fault)); }

// O_EXCL makes creation fail if the name exists, so no file is overwritten, and
// acquire_publish_lock can use the same call as its lock. The NUL test is needed because c_str()
// would end at that byte and name a different file.
Result<UniqueFd> create_new_file(const fs::path& path) {
  if (path.native().find('\0') != std::string::npos) return fail(std::string(keystore::kNulInPathText));
  if (const int err = storage_fault_at(path, StorageStep::make)) return os_error(err);
  // Mode 0600 at creation only: drives formatted FAT or exFAT refuse chmod.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return os_error(errno);
  return UniqueFd(fd);
}

// The order gives durability: the contents are flushed first, then the name is switched, then the
// folder is flushed so the new name itself survives a power loss. Both paths must be on one file
// system, since rename cannot cross to another.
Status replace_file_write_through(const fs::path& from, const fs::path& to) {
  for (const auto* p : {&from, &to})
    if (p->native().find('\0') != std::string::npos) return fail(std::string(keystore::kNulInPathText));
  {
    int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      // A folder or other object that cannot be opened for reading is still
      // moved; only an open file can be flushed first.
      if (errno != EISDIR) return os_error(errno);
    } else {
      UniqueFd held(fd);
      if (auto synced = sync_fd(held.get()); !synced) return synced;
    }
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error(errno);
  fs::path parent = to.parent_path();
  // A bare file name has no parent part; its folder is the current one.
  if (parent.empty()) parent = ".";
  int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return os_error(errno);
  UniqueFd held_dir(dir);
  return sync_fd(held_dir.get());
}

// Succeeds only if both are regular files with the same bytes. Sizes are compared first, so a
// plain difference is found without reading the contents. Two files of 70000 bytes are then read
// as 65536, 4464 and a final 0.
Status compare_files(const fs::path& first, const fs::path& second) {
  for (const auto* p : {&first, &second}) {
    auto there = regular_file_exists(*p);
    if (!there) return std::move(there).take_error();
    if (!*there) return fail(std::string(kComparisonMissingText));
  }
  auto a = open_backup_for_reading(first);
  if (!a) return std::move(a).take_error();
  auto b = open_backup_for_reading(second);
  if (!b) return std::move(b).take_error();
  auto size_a = open_file_size(a->get());
  if (!size_a) return std::move(size_a).take_error();
  auto size_b = open_file_size(b->get());
  if (!size_b) return std::move(size_b).take_error();
  if (*size_a != *size_b) return fail(std::string(kSizeChangedText));
  std::vector<unsigned char> block_a(kFileBlock), block_b(kFileBlock);
  for (;;) {
    const ssize_t n = read_block(a->get(), block_a.data(), block_a.size());
    if (n < 0) return os_error(errno);
    // The first file has ended; one more byte from the second means that it grew after the sizes
    // were taken.
    if (n == 0) {
      unsigned char extra;
      const ssize_t more = read_block(b->get(), &extra, 1);
      if (more < 0) return os_error(errno);
      if (more == 1) return fail(std::string(kFileGrewText));
      return {};
    }
    // Reads exactly as many bytes as the first file gave. A short read of the second would
    // otherwise compare stale bytes of its block.
    if (auto got = read_block_exact(b->get(), block_b.data(), static_cast<std::size_t>(n)); !got) return got;
    if (std::memcmp(block_a.data(), block_b.data(), static_cast<std::size_t>(n)) != 0)
      return fail(std::string(kReadbackMismatchText));
  }
}

// Copies to a name that must not exist yet, flushes it, then reads both files again and compares
// them. A failed copy can leave a partial destination; publish_swap and the rollback point it into
// the work folder, which is removed as a whole.
Status copy_verified(const fs::path& source, const fs::path& destination, std::string_view label,
                       const Checkpoint& checkpoint) {
  auto there = regular_file_exists(source);
  if (!there) return std::move(there).take_error();
  if (!*there) return fail(std::string(kSourceMissingText));
  if (auto s = copy_step(checkpoint, label, "read"); !s) return s;
  auto in = open_backup_for_reading(source);
  if (!in) return std::move(in).take_error();
  auto size = open_file_size(in->get());
  if (!size) return std::move(size).take_error();
  if (auto s = copy_step(checkpoint, label, "create"); !s) return s;
  auto out = create_new_file(destination);
  if (!out) return std::move(out).take_error();
  std::uint64_t total = 0;
  const auto before_block = [&]() -> Status {
    if (auto s = copy_step(checkpoint, label, "write"); !s) return s;
    return write_fault_at(destination);
  };
  if (auto copied = stream_copy(in->get(), out->get(), before_block, total); !copied) return copied;
  // The bytes copied must equal the size at opening, and the size must be unchanged afterwards.
  // Together these catch a source that grew or shrank during the copy; a change that keeps the
  // length is left to the final comparison.
  if (total != *size) return fail(std::string(kSourceChangedText));
  auto again = open_file_size(in->get());
  if (!again) return std::move(again).take_error();
  if (*again != *size) return fail(std::string(kSourceChangedText));
  if (auto s = copy_step(checkpoint, label, "sync"); !s) return s;
  if (auto synced = sync_fd(out->get()); !synced) return synced;
  // Closed before verifying, as compare_files opens both files again by path.
  out->reset();
  if (auto s = copy_step(checkpoint, label, "verify"); !s) return s;
  return compare_files(source, destination);
}

// The lighter copy: it follows a symbolic link at the source, and neither flushes the result nor
// reads it back. Like copy_verified it refuses an existing destination, and a failure can leave a
// partial file for the caller to deal with.
Status copy_into_new_file(const fs::path& source, const fs::path& destination) {
  int fd;
  do {
    fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error(errno);
  UniqueFd in(fd);
  auto out = create_new_file(destination);
  if (!out) return std::move(out).take_error();
  std::uint64_t total = 0;
  return stream_copy(
      in.get(), out->get(), [&] { return write_fault_at(destination); }, total);
}

// The source is left with an empty path, so its destructor has nothing to remove and the folder
// keeps a single owner.
BackupWorkDir::BackupWorkDir(BackupWorkDir&& other) noexcept
    : keep(std::exchange(other.keep, false)),
      path_(std::exchange(other.path_, fs::path())),
      held_(std::move(other.held_)) {}

BackupWorkDir& BackupWorkDir::operator=(BackupWorkDir&& other) noexcept {
  if (this != &other) {
    // The folder owned so far is removed, unless marked keep, before the other one is taken over.
    release();
    keep = std::exchange(other.keep, false);
    path_ = std::exchange(other.path_, fs::path());
    held_ = std::move(other.held_);
  }
  return *this;
}

BackupWorkDir::~BackupWorkDir() { release(); }

void BackupWorkDir::release() {
  // Still held while it goes, so a sweep elsewhere never races the removal.
  if (!path_.empty() && !keep) remove_work_tree(path_);
  held_.reset();
  path_.clear();
  keep = false;
}

// Needs an absolute, existing folder. Leftover work folders in it are swept first, then one with a
// fresh name is created for the owner only and held. The returned object removes it when it goes,
// unless keep is set.
Result<BackupWorkDir> create_backup_work_dir(const fs::path& folder) {
  std::error_code ec;
  if (!folder.is_absolute() || !fs::is_directory(folder, ec)) return fail(std::string(kWorkDirMissingText));
  auto canonical = canonical_path(folder);
  if (!canonical) return fail(kWorkDirCheckText, canonical.error());
  remove_stale_work_dirs(*canonical);
  for (int attempt = 0; attempt < 128; ++attempt) {
    if (now_unix_ms() < 0) return fail(std::string(kClockBeforeEpochText));
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    if (nanos < 0) return fail(std::string(kClockBeforeEpochText));
    // Process id, time and this counter make up the name. The counter separates two calls in one
    // process that read the same clock value.
    const std::uint64_t n = work_dir_counter().fetch_add(1);
    const std::string name = ".qs-backup-" + std::to_string(::getpid()) + "-" +
                             nanos_text(static_cast<unsigned __int128>(nanos)) + "-" + std::to_string(n);
    const fs::path path = *canonical / name;
    const int fault = storage_fault_at(path, StorageStep::make);
    auto made = fault != 0 ? Status(os_error(fault)) : keystore::create_owner_only_dir(path);
    if (made) return BackupWorkDir(path, hold_work_dir(path));
    // Only a name already in use is worth another try; a full disk or missing permission would
    // fail the same way 128 times.
    if (made.error_kind() == ErrorKind::AlreadyExists) continue;
    return fail(kWorkDirCreateText, made.error());
  }
  return fail(std::string(kWorkDirCollidedText));
}

PublishLock::PublishLock(PublishLock&& other) noexcept
    : held(std::exchange(other.held, false)), path_(std::exchange(other.path_, fs::path())) {}

PublishLock& PublishLock::operator=(PublishLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is released first, otherwise its file would stay behind with no owner.
    if (held && !path_.empty()) ::unlink(path_.c_str());
    held = std::exchange(other.held, false);
    path_ = std::exchange(other.path_, fs::path());
  }
  return *this;
}

// Removes the lock file only while held is true. Clearing held leaves the file on disk, which is
// how publish_backup_file keeps a destination locked after a failed rollback.
PublishLock::~PublishLock() {
  if (held && !path_.empty()) ::unlink(path_.c_str());
}

// Creating the file is what takes the lock, since of two processes only one can create the name.
// The process id inside is not tested here, so an existing lock file blocks publication whether or
// not that process still runs.
Result<PublishLock> acquire_publish_lock(const fs::path& lock_path) {
  auto file = create_new_file(lock_path);
  if (!file) {
    if (file.error_kind() == ErrorKind::AlreadyExists)
      return fail(std::string(kPublishLockedText) + path_text(lock_path));
    return fail(kPublishLockCreateText, file.error());
  }
  const std::string content = "Quillstone backup publication\nprocess=" + std::to_string(::getpid()) + "\n";
  auto written = write_block_all(file->get(), reinterpret_cast<const unsigned char*>(content.data()), content.size());
  if (written) written = sync_fd(file->get());
  // A lock that could not be written in full is taken away again; left there, it would block later
  // publications to this destination.
  if (!written) {
    file->reset();
    ::unlink(lock_path.c_str());
    return fail(kPublishLockWriteText, written.error());
  }
  return PublishLock(lock_path);
}

// Puts "-previous" before the extension, in the same folder: "a.zip" gives "a-previous.zip", "a"
// gives "a-previous". A name that is all extension, such as ".zip", leaves no stem and fails.
Result<fs::path> previous_backup_path(const fs::path& backup_file) {
  constexpr std::string_view kUnreadable = "백업 파일 이름을 읽지 못했습니다. 저장할 파일 이름을 확인하세요.";
  constexpr std::string_view kEmpty = "백업 파일 이름이 비어 있습니다. 다른 이름을 골라 주세요.";
  const std::string name = backup_file.filename().string();
  if (name.empty() || name == "." || name == "..") return fail(std::string(kUnreadable));
  std::string stem, extension;
  // The double ending is tested as a whole. The last-dot rule below would turn "a.zip.qnlock" into
  // "a.zip-previous.qnlock", which discovery would not recognise.
  if (name_ends_with(name, ".zip.qnlock")) {
    extension = ".zip.qnlock";
  } else if (name_ends_with(name, ".zip")) {
    extension = ".zip";
  } else if (auto dot = name.rfind('.'); dot != std::string::npos) {
    extension = name.substr(dot);
  }
  stem = name.substr(0, name.size() - extension.size());
  if (stem.empty()) return fail(std::string(kEmpty));
  return backup_file.parent_path() / (stem + "-previous" + extension);
}

// Everything that can fail early is done in the work folder before a published file is touched.
// With latest B, previous A and new file C, it stores B and A as snapshots, makes a second copy of
// B, moves that over previous and then moves C over latest. The result is latest C and previous B.
// The caller must hold the lock and, on failure, roll back by the flags set here.
Status publish_swap(PublishInputs& in) {
  const Checkpoint& cp = in.checkpoint;
  if (auto s = copy_verified(in.source, in.new_file, "new", cp); !s) return s;
  {
    // An empty source copies and compares without error, so it needs its own test before it can
    // replace a good backup.
    auto opened = open_backup_for_reading(in.new_file);
    if (!opened) return std::move(opened).take_error();
    auto size = open_file_size(opened->get());
    if (!size) return std::move(size).take_error();
    if (*size == 0) return fail(std::string(kEmptyBackupText));
  }
  auto latest = regular_file_exists(in.latest);
  if (!latest) return std::move(latest).take_error();
  in.had_latest = *latest;
  auto previous = regular_file_exists(in.previous);
  if (!previous) return std::move(previous).take_error();
  in.had_previous = *previous;
  if (in.had_latest) {
    if (auto s = copy_verified(in.latest, in.old_latest, "old_latest", cp); !s) return s;
  }
  if (in.had_previous) {
    if (auto s = copy_verified(in.previous, in.old_previous, "old_previous", cp); !s) return s;
  }
  {
    // Written and flushed before the first replacement, so a person who finds the folder after a
    // crash can tell which files existed and where they belong.
    auto note = create_new_file(in.work_dir / "RECOVERY.txt");
    if (!note) return std::move(note).take_error();
    const std::string text = "Quillstone interrupted backup publication\nlatest=" + path_text(in.latest) +
                             "\nprevious=" + path_text(in.previous) +
                             "\nold-latest=" + (in.had_latest ? "true" : "false") +
                             "\nold-previous=" + (in.had_previous ? "true" : "false") +
                             "\nDo not delete these original copies while the destination lock exists.\n";
    if (auto w = write_block_all(note->get(), reinterpret_cast<const unsigned char*>(text.data()), text.size()); !w)
      return w;
    if (auto synced = sync_fd(note->get()); !synced) return synced;
  }
  if (auto s = publish_step(cp, "snapshots:sync"); !s) return s;
  if (in.had_latest) {
    // A separate copy, because the rename consumes it; old-latest has to stay for the checks and
    // for a rollback.
    const fs::path next_previous = in.work_dir / "next-previous";
    if (auto s = copy_verified(in.old_latest, next_previous, "next_previous", cp); !s) return s;
    // The live files must still equal their snapshots. A program that ignores the lock and changed
    // one of them is noticed here, before its work would be overwritten.
    if (auto s = compare_files(in.old_latest, in.latest); !s) return s;
    if (in.had_previous) {
      if (auto s = compare_files(in.old_previous, in.previous); !s) return s;
    }
    if (auto s = publish_step(cp, "previous:replace"); !s) return s;
    if (auto s = replace_file_write_through(next_previous, in.previous); !s) return s;
    in.previous_replaced = true;
  }
  if (auto s = publish_step(cp, "latest:replace"); !s) return s;
  if (auto s = replace_file_write_through(in.new_file, in.latest); !s) return s;
  in.latest_replaced = true;
  if (auto s = publish_step(cp, "published:sync"); !s) return s;
  if (auto s = publish_step(cp, "published:verify"); !s) return s;
  // Compared with the source because the checked copy in the work folder has been renamed away.
  if (auto s = compare_files(in.source, in.latest); !s) return s;
  if (in.had_latest) {
    if (auto s = compare_files(in.old_latest, in.previous); !s) return s;
  }
  // Releasing the lock is the last step that can fail, and it counts as part of the swap: if the
  // unlink fails, both files are rolled back while the lock still stands. Clearing held keeps the
  // destructor from deleting a lock that another process may have taken since.
  if (auto s = publish_step(cp, "lock:release"); !s) return s;
  if (in.lock != nullptr && in.lock->held) {
    if (::unlink(in.lock->path().c_str()) != 0) return os_error(errno);
    in.lock->held = false;
  }
  return {};
}

// Restores one published file. If it existed before, its snapshot is copied, moved over the target
// and compared; if not, the target is deleted and its absence confirmed.
Status rollback_backup_target(const fs::path& target, const fs::path& saved, bool target_existed,
                                const fs::path& work_dir, std::string_view temp_name, const Checkpoint& checkpoint) {
  if (target_existed) {
    // Moves a copy, not the snapshot, so the original bytes remain in the work folder if a later
    // step fails.
    const fs::path temp = work_dir / std::string(temp_name);
    if (auto s = copy_verified(saved, temp, temp_name, checkpoint); !s) return s;
    if (auto s = publish_step(checkpoint, std::string(temp_name) + ":replace"); !s) return s;
    if (auto s = replace_file_write_through(temp, target); !s) return s;
    return compare_files(saved, target);
  }
  if (auto s = publish_step(checkpoint, std::string(temp_name) + ":remove"); !s) return s;
  if (::unlink(target.c_str()) != 0) return os_error(errno);
  auto still = regular_file_exists(target);
  if (!still) return std::move(still).take_error();
  if (*still) return fail(std::string(kRollbackRemoveText));
  return {};
}

// For "x.zip" in "/b" this is "/b/.x.zip.publish-lock". The folder must be canonical, so that two
// spellings of one folder meet at the same lock.
fs::path publish_lock_path(const fs::path& canonical_folder, const fs::path& file_name) {
  return canonical_folder / ("." + path_text(file_name) + ".publish-lock");
}

// Either the new backup is in place and verified, or an error is returned. After a complete
// rollback that error says the earlier files were kept, with the cause; otherwise it names the
// work folder and the lock file left behind.
Status publish_backup_file(const fs::path& work_file, const fs::path& destination, const Checkpoint& checkpoint) {
  if (!work_file.is_absolute() || !destination.is_absolute()) return fail(std::string(kPublishBadPathText));
  const fs::path parent = destination.parent_path();
  if (parent.empty() || !destination.has_filename() || destination == destination.root_path())
    return fail(std::string(kPublishNoFolderText));
  auto folder = canonical_path(parent);
  if (!folder) return fail(kPublishFolderCheckText, folder.error());
  const fs::path name = destination.filename();
  if (name.empty() || name == "." || name == "..") return fail(std::string(kPublishNoNameText));
  const fs::path latest = *folder / name;
  auto previous = previous_backup_path(latest);
  if (!previous) return std::move(previous).take_error();
  if (work_file == latest || work_file == *previous) return fail(std::string(kPublishSamePathText));
  // Taken before the work folder is made and declared before it, so on an ordinary failure the
  // folder is removed first and the lock released last.
  auto lock = acquire_publish_lock(publish_lock_path(*folder, name));
  if (!lock) return std::move(lock).take_error();
  // Made inside the destination folder, so the later renames stay on one file system.
  auto work = create_backup_work_dir(*folder);
  if (!work) return std::move(work).take_error();

  PublishInputs in;
  in.source = work_file;
  in.new_file = work->path() / "new-file";
  in.old_latest = work->path() / "old-latest";
  in.old_previous = work->path() / "old-previous";
  in.work_dir = work->path();
  in.latest = latest;
  in.previous = *previous;
  in.lock = &*lock;
  in.checkpoint = checkpoint;
  auto swapped = publish_swap(in);
  if (swapped) return {};

  std::vector<std::string> rollback_errors;
  // Each file is restored only if its replacement was recorded, and a failure with the first does
  // not stop the second. If the swap ended before any replacement, nothing is restored and the
  // published files stand as they were.
  if (in.latest_replaced) {
    auto r =
        rollback_backup_target(in.latest, in.old_latest, in.had_latest, in.work_dir, "rollback_latest", checkpoint);
    if (!r) rollback_errors.push_back(r.message());
  }
  if (in.previous_replaced) {
    auto r = rollback_backup_target(in.previous, in.old_previous, in.had_previous, in.work_dir, "rollback_previous",
                                    checkpoint);
    if (!r) rollback_errors.push_back(r.message());
  }
  if (rollback_errors.empty()) return fail(kPublishKeptText, swapped.error());
  // The snapshots may now be the only good copies. keep leaves the folder on disk, and clearing
  // held leaves the lock file, so later publications to this destination stop until someone has
  // dealt with both.
  work->keep = true;
  lock->held = false;
  std::string message = std::string(kPublishStuckText) + path_text(in.work_dir) +
                        ". 잠금 파일: " + path_text(lock->path()) + ". 원인: " + swapped.message();
  for (const auto& e : rollback_errors) message += "; " + e;
  return fail(message);
}

}  // namespace qs::backup
