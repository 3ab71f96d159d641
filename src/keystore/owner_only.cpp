/*
 * Creates files and folders for the owner alone. Both path-based file writers go through
 * write_file_atomic with owner_only set; one refuses an existing target, the other replaces it
 * under a random temporary name. The two sync helpers stand apart, for callers that hold a
 * descriptor or add a folder entry themselves.
 */
#include "keystore/owner_only.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/files.h"
#include "base/log.h"
#include "crypto/secure.h"

namespace qs::keystore {

namespace {

// A path object keeps a NUL, but c_str() ends there for the system: "a", NUL, "b" would create
// "a".
bool holds_nul(const fs::path& p) { return p.native().find('\0') != std::string::npos; }

}  // namespace

bool write_whole_and_sync(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes written counts as failure, since retrying could loop forever.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return sync_fd(fd).ok();
}

void sync_parent_folder(const fs::path& file) {
  UniqueFd dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) (void)sync_fd(dir.get());
}

Status write_new_owner_only_file(const fs::path& path, std::string_view bytes) {
  if (holds_nul(path)) return fail(std::string(kNulInPathText));
  WriteOptions options;
  options.owner_only = true;
  options.create_only = true;
  return write_file_atomic(path, bytes, options);
}

Status create_owner_only_dir(const fs::path& path) {
  if (holds_nul(path)) return fail(std::string(kNulInPathText));
  if (::mkdir(path.c_str(), 0700) != 0) return os_error(errno);
  return {};
}

// Sixteen digits and the final NUL fill the buffer: "ai.json" with 42 gives
// "ai.pending-000000000000002a".
std::string private_pending_name(const fs::path& target, std::uint64_t random) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(random));
  fs::path name = target.filename();
  name.replace_extension(std::string(".pending-") + hex);
  return name.string();
}

Status write_private_file_atomic(const fs::path& target, std::string_view content) {
  std::uint64_t random = 0;
  random_fill(std::span<uint8_t>(reinterpret_cast<uint8_t*>(&random), sizeof random));
  WriteOptions options;
  options.temp_name = private_pending_name(target, random);
  options.owner_only = true;
  if (auto written = write_file_atomic(target, content, options); !written) {
    // The cause goes to the log only; the caller gets the fixed text.
    log_line("keystore", "private file not written: " + target.filename().string() + ": " + written.message());
    return fail(std::string(kPrivateWriteFailedText));
  }
  return {};
}

}  // namespace qs::keystore
