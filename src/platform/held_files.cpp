/*
 * Wraps the descriptor, path and lock calls by which files and folders are held open and
 * recognised again. A check compares fstat of the held descriptor with a stat of the name that
 * follows no final link, so a name that now leads elsewhere shows as a different device and inode
 * pair. The descriptor from check_is_directory can serve as the folder for stat_at,
 * same_file_identity_at and rename_no_replace_at. Failures carry errno, read before another call
 * can change it.
 */
#include "platform/held_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/files.h"

namespace qs {

void UniqueFd::reset(int fd) {
  // Resetting to the number already held must not close it, or the object would keep a dead
  // descriptor; -1 just closes.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

Result<FileIdentity> fd_identity(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_error(errno);
  return FileIdentity{st.st_dev, st.st_ino};
}

Result<fs::path> canonical_path(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return os_error(errno);
  fs::path out(resolved);
  ::free(resolved);
  return out;
}

namespace {

constexpr const char* kExpectedDirectory = "expected a directory";

int open_dir_nofollow(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

Result<UniqueFd> check_is_directory(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return os_error(errno);
  if (!S_ISDIR(st.st_mode)) return fail(kExpectedDirectory);
  UniqueFd fd(open_dir_nofollow(path.c_str()));
  if (!fd.valid()) {
    const int err = errno;
    // Swapped for a link or a file since the look.
    if (err == ENOTDIR || err == ELOOP) return fail(kExpectedDirectory);
    return os_error(err);
  }
  // The lstat spoke only of the name; this asks the opened descriptor itself, which no later
  // rename can swap.
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (!S_ISDIR(st.st_mode)) return fail(kExpectedDirectory);
  return fd;
}

Result<bool> same_file_identity(int fd, const fs::path& path) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) return os_error(errno);
  if (S_ISLNK(named.st_mode)) return false;
  auto held = fd_identity(fd);
  if (!held) return std::move(held).take_error();
  return *held == FileIdentity{named.st_dev, named.st_ino};
}

Result<bool> same_file_identity_at(int fd, int dir_fd, const std::string& name) {
  auto named = stat_at(dir_fd, name);
  if (!named) return std::move(named).take_error();
  if (S_ISLNK(named->st_mode)) return false;
  auto held = fd_identity(fd);
  if (!held) return std::move(held).take_error();
  return *held == FileIdentity{named->st_dev, named->st_ino};
}

Status try_lock_file_exclusive(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end, however far the file grows
  fl.l_pid = 0;  // required for open-file-description locks
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &fl);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return os_error(errno);
  return {};
}

Result<struct stat> stat_at(int dir_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_error(errno);
  return st;
}

Status sync_fd(int fd) {
  if (::fsync(fd) == 0) return {};
  // Kept at once, since the fstat below may overwrite errno.
  const int err = errno;
  struct stat st {};
  if ((err == EINVAL || err == ENOTSUP) && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return os_error(err);
}

Status rename_no_replace_at(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) != 0) {
    const int err = errno;
    // Only a file system without the flag falls back to link and unlink.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return os_error(err);
    // linkat fails with EEXIST when the name is taken, so nothing is replaced on this way either.
    // Between the two calls the file has both names, and a failed unlinkat leaves it so.
    if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) != 0) return os_error(errno);
    if (::unlinkat(from_dir, from.c_str(), 0) != 0) return os_error(errno);
  }
  // By now the move has happened: an error from here on means that it may not be on disk yet, not
  // that `from` is still there.
  if (auto s = sync_fd(to_dir); !s) return s;
  if (from_dir != to_dir)
    if (auto s = sync_fd(from_dir); !s) return s;
  return {};
}

}  // namespace qs
