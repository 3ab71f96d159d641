/*
 * Turns a file's content into its SHA-256 multihash text, read in pieces so that a large file
 * never sits in memory whole. The dropped-path check comes first, then the size limit, and only
 * then is the file opened and hashed on the blocking pool. Refusals come back as error results
 * carrying text for the owner.
 */
#include "creation/fingerprints.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/record_describe.h"
#include "crypto/base58.h"
#include "crypto/hash.h"
#include "ipfs/dropped_paths.h"
#include "runtime/runtime.h"

namespace qs::creation {

BOOST_DESCRIBE_STRUCT(FileFingerprint, (), (fingerprint, name, size))
const RecordForm<FileFingerprint>& record_form(Tag<FileFingerprint>) {
  using F = FileFingerprint;
  static const RecordForm<F> form = described_form<F>("FileFingerprint");
  return form;
}

std::string fingerprint_of_digest(const Hash256& digest) {
  // The two leading bytes are the multihash code of SHA-256 and its length, 0x20 = 32; 2 + 32
  // fills the 34 bytes exactly.
  std::array<std::uint8_t, 34> multihash{0x12, 0x20};
  std::memcpy(multihash.data() + 2, digest.data(), digest.size());
  return base58_encode(multihash);
}

Result<FileFingerprint> fingerprint_file(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(std::string(kFileUnreadableText));
  if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return fail(std::string("폴더가 아니라 파일 하나를 놓아 주세요."));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kFingerprintFileLimit) return fail(std::string("512MB 이하 파일만 붙일 수 있어요."));
  // O_NOFOLLOW refuses a link put in the file's place after the lstat above.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(std::string(kFileUnreadableText));
  Sha256Stream hash;
  std::vector<std::uint8_t> buffer(65'536);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A signal may interrupt the read before a byte arrives; reading again loses nothing.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return fail(std::string(kFileUnreadableText));
    }
    if (n == 0) break;
    // Only the first n bytes are new; a short piece leaves older bytes behind it.
    hash.update(ByteView(buffer.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  FileFingerprint out;
  out.fingerprint = fingerprint_of_digest(hash.finish());
  out.name = std::filesystem::path(path).filename().string();
  out.size = size;
  return out;
}

Result<FileFingerprint> fingerprint_dropped_file(const std::string& path) {
  if (!ipfs::is_dropped_path(path)) return fail(std::string("이 파일은 창에 떨어뜨린 것이 아닙니다."));
  try {
    return rt_run_blocking([&] { return fingerprint_file(path); });
  } catch (...) {
    return fail(std::string(kFileUnreadableText));
  }
}

}  // namespace qs::creation
