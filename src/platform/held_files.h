#pragma once
// Files and folders held open while a restore works on them.
// Failures are the system's (os_error, base/files.h): callers act on their
// kind (NotFound, AlreadyExists) and read the number where they must.
//
// A held folder is an open descriptor (O_DIRECTORY|O_NOFOLLOW); every later
// step inside it goes through the *at() calls relative to that descriptor,
// so a path is never resolved twice. Linux cannot forbid moving or
// replacing a held folder, so callers compare identities (device and inode)
// of what they hold with what a path names now, and stop when they differ.
//
// Locks are open-file-description locks (F_OFD_SETLK) over the whole file:
// they conflict with the classic POSIX lock the node holds on its ".lock"
// (flock would not see it), and closing some other descriptor of the same
// file does not drop them (a classic F_SETLK lock would go).
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/files.h"
#include "base/result.h"

namespace qs {

namespace fs = std::filesystem;

// An owned descriptor, closed when destroyed or reset.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A file's identity: device and inode.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileIdentity&) const = default;
};
Result<FileIdentity> fd_identity(int fd);

// realpath(3): every link and "." / ".." resolved; the path must exist.
Result<fs::path> canonical_path(const fs::path& path);

// Opens a folder to hold it (read only, O_DIRECTORY|O_NOFOLLOW|O_CLOEXEC).
// A file, a symbolic link or anything else that is not a real folder fails
// with "expected a directory"; an open or stat failure with the system's
// error.
Result<UniqueFd> check_is_directory(const fs::path& path);

// Whether `path` names the file that `fd` holds. The path's own metadata
// is read without following a final link (an error is returned as such);
// a path that is itself a link answers false.
Result<bool> same_file_identity(int fd, const fs::path& path);
// The same for `name` inside the held folder `dir_fd`.
Result<bool> same_file_identity_at(int fd, int dir_fd, const std::string& name);

// Exclusive open-file-description lock over the whole file, without
// waiting: the system's error (EAGAIN) when another holder has any lock on
// it. Lasts until the last descriptor of this open file is closed.
Status try_lock_file_exclusive(int fd);

// fstatat(AT_SYMLINK_NOFOLLOW) of `name` in the held folder.
Result<struct stat> stat_at(int dir_fd, const std::string& name);

// fsync of a file or a folder. A folder on a file system that cannot sync
// folders (EINVAL, ENOTSUP) counts as synced.
Status sync_fd(int fd);

// Moves `from` to `to` inside held folders without ever replacing a file
// at `to`: renameat2(RENAME_NOREPLACE), else (a file system without it)
// linkat then unlinkat. The folders are synced afterwards. EEXIST when
// something is at `to`.
Status rename_no_replace_at(int from_dir, const std::string& from, int to_dir, const std::string& to);

}  // namespace qs
