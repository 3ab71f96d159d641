#include "recovery/copy_verify.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "backup/receipt_checks.h"
#include "home/paths.h"

namespace qs::recovery {

namespace {

constexpr int kSiblingAttempts = 64;

int open_retry_at(int dir_fd, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(dir_fd, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The folder a path lies in, opened (the caller named it: links followed).
Result<UniqueFd> open_containing_folder(const fs::path& path) {
  fs::path parent = path.parent_path();
  if (parent.empty()) {
    if (path.empty() || !path.has_filename()) return fail(std::string(kMissingDestinationDirText));
    parent = ".";
  }
  const int fd = open_retry_at(AT_FDCWD, parent.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return os_error(errno);
  return UniqueFd(fd);
}

// Writes everything, through short writes and interruptions; 0 or errno.
int write_whole(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

// After a regular-file look at a name, the opened descriptor must still be
// a regular file and the same file the name gives now.
Result<UniqueFd> confirm_opened(UniqueFd fd, const Result<bool>& same) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return fail(std::string(kFileChangedText));
  if (!same) return same.error();
  if (!*same) return fail(std::string(kFileChangedText));
  return fd;
}

Result<UniqueFd> open_checked_regular(int dir_fd, const char* name, const struct stat& looked) {
  if (!S_ISREG(looked.st_mode)) return fail(std::string(kOnlyRegularFilesText));
  UniqueFd fd(open_retry_at(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) {
    const int err = errno;
    // A link put in its place since the look.
    if (err == ELOOP) return fail(std::string(kFileChangedText));
    return os_error(err);
  }
  return fd;
}

Error with_cleanup_note(Error error, const fs::path& left, int unlink_errno) {
  error.message += std::string(kCleanupNeededInfix) + path_text(left) + " (" + os_error_text(unlink_errno) + ")";
  error.kind = ErrorKind::Failed;
  error.os_code = 0;
  return error;
}

}  // namespace

std::atomic<std::uint64_t>& sibling_attempt_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

Result<UniqueFd> open_regular_file(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return os_error(errno);
  auto fd = open_checked_regular(AT_FDCWD, path.c_str(), st);
  if (!fd) return fd;
  const auto same = same_file_identity(fd->get(), path);
  return confirm_opened(std::move(*fd), same);
}

Result<UniqueFd> open_regular_file_at(int dir_fd, const std::string& name) {
  auto st = stat_at(dir_fd, name);
  if (!st) return std::move(st).take_error();
  auto fd = open_checked_regular(dir_fd, name.c_str(), *st);
  if (!fd) return fd;
  const auto same = same_file_identity_at(fd->get(), dir_fd, name);
  return confirm_opened(std::move(*fd), same);
}

Result<FileDigest> sha256_of_open_file(int fd) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return os_error(errno);
  const backup::StreamDigest d = backup::sha256_of_stream(fd);
  if (d.error != 0) return os_error(d.error);
  return d.digest;
}

Result<std::optional<std::string>> read_open_file_within(int fd, std::uint64_t most) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return os_error(errno);
  std::string text;
  char block[65536];
  for (;;) {
    const std::uint64_t room = most + 1 - text.size();
    const ssize_t n = ::read(fd, block, static_cast<size_t>(std::min<std::uint64_t>(sizeof block, room)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    if (n == 0) return std::optional<std::string>(std::move(text));
    text.append(block, static_cast<size_t>(n));
    if (text.size() > most) return std::optional<std::string>();
  }
}

std::string sibling_name(const std::string& name, std::string_view tag, std::uint64_t attempt) {
  return "." + name + "." + std::string(tag) + "-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

Result<SiblingFile> create_unique_sibling_at(int dir_fd, const fs::path& path, std::string_view tag) {
  if (path.parent_path().empty() && (path.empty() || !path.has_filename()))
    return fail(std::string(kMissingDestinationDirText));
  if (!path.has_filename()) return fail(std::string(kMissingDestinationNameText));
  const std::string name = path_text(path.filename());
  for (int i = 0; i < kSiblingAttempts; ++i) {
    const std::uint64_t attempt = sibling_attempt_counter().fetch_add(1);
    std::string sibling = sibling_name(name, tag, attempt);
    const int fd = open_retry_at(dir_fd, sibling.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      fs::path folder = path.parent_path();
      return SiblingFile{folder / sibling, std::move(sibling), UniqueFd(fd)};
    }
    if (errno != EEXIST) return os_error(errno);
  }
  return fail(std::string(kNoSiblingPlaceText));
}

Result<VerifiedCopy> copy_verified_at(int source_fd, int dir_fd, const fs::path& destination,
                                        std::string_view tag) {
  auto sibling = create_unique_sibling_at(dir_fd, destination, tag);
  if (!sibling) return std::move(sibling).take_error();
  SiblingFile copy = std::move(*sibling);

  auto copy_and_prove = [&]() -> Result<FileDigest> {
    if (::lseek(source_fd, 0, SEEK_SET) < 0) return os_error(errno);
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> block(backup::kDigestBlock);
    for (;;) {
      const ssize_t n = ::read(source_fd, block.data(), block.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return os_error(errno);
      }
      if (n == 0) break;
      if (const int err = write_whole(copy.file.get(), block.data(), static_cast<size_t>(n)); err != 0)
        return os_error(err);
      crypto_hash_sha256_update(&state, block.data(), static_cast<unsigned long long>(n));
    }
    if (auto synced = sync_fd(copy.file.get()); !synced) return std::move(synced).take_error();
    FileDigest copied{};
    crypto_hash_sha256_final(&state, copied.data());
    auto copy_again = sha256_of_open_file(copy.file.get());
    if (!copy_again) return copy_again;
    auto source_again = sha256_of_open_file(source_fd);
    if (!source_again) return source_again;
    if (*copy_again != copied || *source_again != copied) return fail(std::string(kCopyMismatchText));
    return copied;
  };

  auto proven = copy_and_prove();
  copy.file.reset();
  if (!proven) {
    if (::unlinkat(dir_fd, copy.name.c_str(), 0) != 0)
      return with_cleanup_note(std::move(proven).take_error(), copy.path, errno);
    return std::move(proven).take_error();
  }
  return VerifiedCopy{std::move(copy.path), std::move(copy.name), *proven};
}

Result<VerifiedCopy> copy_verified(int source_fd, const fs::path& destination, std::string_view tag) {
  auto dir = open_containing_folder(destination);
  if (!dir) return std::move(dir).take_error();
  return copy_verified_at(source_fd, dir->get(), destination, tag);
}

Status install_staged_file_at(int dir_fd, const fs::path& staged, const fs::path& target, bool target_exists,
                                std::optional<fs::path>& kept_previous, bool& changed) {
  const std::string staged_name = staged.filename().string();
  const std::string target_name = target.filename().string();
  if (!target_exists) {
    // Never over a file that appeared meanwhile.
    if (::renameat2(dir_fd, staged_name.c_str(), dir_fd, target_name.c_str(), RENAME_NOREPLACE) != 0) {
      const int err = errno;
      if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return os_error(err);
      if (::linkat(dir_fd, staged_name.c_str(), dir_fd, target_name.c_str(), 0) != 0) return os_error(errno);
      changed = true;
      if (::unlinkat(dir_fd, staged_name.c_str(), 0) != 0) return os_error(errno);
    }
    changed = true;
    return sync_fd(dir_fd);
  }

  // A name for the previous file, known and free.
  auto reserved = create_unique_sibling_at(dir_fd, target, kBeforeRestoreAtReplaceTag);
  if (!reserved) return std::move(reserved).take_error();
  reserved->file.reset();
  if (::unlinkat(dir_fd, reserved->name.c_str(), 0) != 0) return os_error(errno);

  // The previous file keeps a second name before the staged copy takes the
  // target's; a failure at either step removes nothing.
  if (::linkat(dir_fd, target_name.c_str(), dir_fd, reserved->name.c_str(), 0) != 0) return os_error(errno);
  kept_previous = reserved->path;
  changed = true;
  if (::renameat(dir_fd, staged_name.c_str(), dir_fd, target_name.c_str()) != 0) return os_error(errno);
  if (auto synced = sync_fd(dir_fd); !synced) return synced;
  if (!stat_at(dir_fd, reserved->name).ok()) return fail(std::string(kPreviousNotFoundText));
  return {};
}

}  // namespace qs::recovery
