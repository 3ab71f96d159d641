#pragma once
// Append-only logs shared with other processes: an existing file opened for
// reading and appending (never created) under an exclusive whole-file lock.
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include "base/result.h"

namespace qs {

// The lock is taken without waiting; the failure says which step failed
// ("opening" or "locking") and leaves nothing open.
enum class AppendLockStep { opening, locking };
struct AppendLockFailure {
  AppendLockStep step;
};
class LockedAppendFile {
 public:
  explicit LockedAppendFile(int fd) : fd_(fd) {}
  LockedAppendFile(LockedAppendFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  LockedAppendFile& operator=(LockedAppendFile&&) = delete;
  LockedAppendFile(const LockedAppendFile&) = delete;
  ~LockedAppendFile();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};
std::variant<LockedAppendFile, AppendLockFailure> open_append_locked(const std::filesystem::path& path);

}  // namespace qs
