/*
 * Opens and locks a log in one call, returning the descriptor's owner or the step that failed.
 */
#include "base/append_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace qs {

LockedAppendFile::~LockedAppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::variant<LockedAppendFile, AppendLockFailure> open_append_locked(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) return AppendLockFailure{AppendLockStep::opening};
  // The zeroed l_len covers later appends too, and open-file-description locks require a zero
  // l_pid.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    ::close(fd);
    return AppendLockFailure{AppendLockStep::locking};
  }
  return LockedAppendFile(fd);
}

}  // namespace qs
