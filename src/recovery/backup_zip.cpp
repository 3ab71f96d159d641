/*
 * Unpacks a backup archive into an existing folder and tells whether a file is a locked backup.
 * validate_backup_zip takes the entries in order: type, name and declared size are checked before
 * the output file is created, and the copied length afterwards. The result is flat, as
 * backup_entry_file_name reduces an entry's path to its last part. A failure midway leaves the
 * files written so far in the destination.
 */
#include "recovery/backup_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "base/files.h"
#include "base/log.h"
#include "base/reader_reach.h"
#include "base/text.h"
#include "platform/held_files.h"
#include "recovery/copy_verify.h"

namespace qs::recovery {

namespace {

// Eight bytes, the same length as the buffer is_locked_backup_file reads; a header of another
// length would not match.
constexpr std::string_view kLockHeader = "QNRLOCK1";

// zip_discard closes the archive without writing. The entry closers are declared later in a nested
// scope, so an open entry is closed before its archive.
struct ZipCloser {
  zip_t* z;
  ~ZipCloser() {
    if (z != nullptr) zip_discard(z);
  }
};
struct ZipFileCloser {
  zip_file_t* f;
  ~ZipFileCloser() {
    if (f != nullptr) zip_fclose(f);
  }
};

// The ZIP reader's failure in the owner's words, its own in the log: a
// read the system failed keeps the system's number; a method the reader
// lacks is no backup of ours; anything else (a checksum, a stream or a
// header that does not hold) is a damaged file.
Error zip_failure(zip_error_t* error) {
  log_line("restore", std::string("the backup archive could not be read: ") + zip_error_strerror(error));
  const int code = zip_error_code_zip(error);
  if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0 &&
      (code == ZIP_ER_READ || code == ZIP_ER_SEEK || code == ZIP_ER_WRITE))
    return fail(std::string(kArchiveReadFailedText), os_error(zip_error_code_system(error)));
  if (code == ZIP_ER_COMPNOTSUPP || code == ZIP_ER_ENCRNOTSUPP) return fail(std::string(kNotABackupText));
  return fail(std::string(kDamagedArchiveText));
}

// pread of exactly `size` bytes at `offset`.
bool read_exact_at(int fd, void* out, size_t size, std::uint64_t offset) {
  auto* p = static_cast<unsigned char*>(out);
  while (size > 0) {
    // pread leaves the file offset alone. That matters because the ZIP reader works on a duplicate
    // of this descriptor, and duplicates share one offset.
    const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before `size` bytes were read, which counts as a failure just like
    // an error.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Reads a little-endian number by starting at the last byte: 50 4B 05 06 gives 0x06054b50.
std::uint64_t le(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The entry names exactly as the central directory stores them. The ZIP
// reader shows a NUL inside a name as a space, so a name with a space is
// looked at here before it is trusted. Nothing when the directory cannot
// be walked.
std::optional<std::vector<std::string>> raw_entry_names(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 22) return std::nullopt;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // The end record has 22 fixed bytes and a comment of at most 65535, so its start must lie within
  // this tail.
  const std::uint64_t tail_len = std::min<std::uint64_t>(size, 22 + 65535);
  std::vector<unsigned char> tail(tail_len);
  if (!read_exact_at(fd, tail.data(), tail.size(), size - tail_len)) return std::nullopt;
  std::optional<std::uint64_t> eocd;
  // The search runs backwards from the last place where 22 bytes still fit, so the signature
  // nearest the end wins. For a 22-byte file it tests index 0 and stops.
  for (std::uint64_t i = tail_len - 22 + 1; i-- > 0;)
    if (le(&tail[i], 4) == 0x06054b50) {
      eocd = i;
      break;
    }
  if (!eocd) return std::nullopt;
  const unsigned char* e = &tail[*eocd];
  std::uint64_t count = le(e + 10, 2);
  std::uint64_t offset = le(e + 16, 4);
  // All ones in either field means that the real value stands in the ZIP64 record. Its locator
  // takes the 20 bytes just before the end record and holds the ZIP64 record's position at byte 8.
  if (count == 0xFFFF || offset == 0xFFFFFFFF) {
    const std::uint64_t eocd_at = size - tail_len + *eocd;
    unsigned char loc[20];
    if (eocd_at < 20 || !read_exact_at(fd, loc, 20, eocd_at - 20) || le(loc, 4) != 0x07064b50) return std::nullopt;
    unsigned char z64[56];
    if (!read_exact_at(fd, z64, 56, le(loc + 8, 8)) || le(z64, 4) != 0x06064b50) return std::nullopt;
    count = le(z64 + 32, 8);
    offset = le(z64 + 48, 8);
  }
  // The count comes from the file, so it is bounded before it drives the loop and the growth of
  // `names`.
  if (count > kMaxBackupEntries) return std::nullopt;
  std::vector<std::string> names;
  for (std::uint64_t i = 0; i < count; ++i) {
    unsigned char h[46];
    if (!read_exact_at(fd, h, 46, offset) || le(h, 4) != 0x02014b50) return std::nullopt;
    const std::uint64_t name_len = le(h + 28, 2);
    std::string name(name_len, '\0');
    if (name_len > 0 && !read_exact_at(fd, name.data(), name_len, offset + 46)) return std::nullopt;
    names.push_back(std::move(name));
    // A directory entry is 46 fixed bytes, then name, extra field and comment: a 10-byte name with
    // neither of the others moves the offset by 56.
    offset += 46 + name_len + le(h + 30, 2) + le(h + 32, 2);
  }
  return names;
}

// Copies one entry into `out`, reading at most declared + 1 bytes; the
// count copied, or the failure text.
Result<std::uint64_t> copy_entry(zip_file_t* entry, int out, std::uint64_t declared) {
  std::vector<unsigned char> block(65536);
  std::uint64_t copied = 0;
  // The extra byte exposes an entry longer than it declares: with 100 declared and 150 stored, 101
  // bytes are copied and the caller sees the mismatch. At UINT64_MAX the addition would wrap to 0,
  // so it is left out.
  const std::uint64_t limit = declared == UINT64_MAX ? declared : declared + 1;
  while (copied < limit) {
    const std::uint64_t want = std::min<std::uint64_t>(block.size(), limit - copied);
    const zip_int64_t n = zip_fread(entry, block.data(), want);
    if (n < 0) {
      zip_error_t* err = zip_file_get_error(entry);
      // The reader's own size check: the stored data ended early.
      if (zip_error_code_zip(err) == ZIP_ER_INCONS) return fail(std::string(kEntrySizeMismatchText));
      return zip_failure(err);
    }
    if (n == 0) break;
    const unsigned char* p = block.data();
    size_t left = static_cast<size_t>(n);
    while (left > 0) {
      const ssize_t w = ::write(out, p, left);
      if (w < 0 && errno == EINTR) continue;
      // A write of zero bytes sets no errno, so EIO stands in for it.
      if (w <= 0) return os_error(w < 0 ? errno : EIO);
      p += w;
      left -= static_cast<size_t>(w);
    }
    copied += static_cast<std::uint64_t>(n);
  }
  return copied;
}

}  // namespace

std::uint64_t backup_file_most(std::string_view file_name) {
  if (file_name == "wallet.dat") return kWalletFileMost;
  if (file_name.ends_with(".json")) return kRecordFileMost;
  return kNoteFileMost;
}

// The shift by 20 turns bytes into whole megabytes of 1048576, so a limit that is not a multiple
// of that would be shown rounded down.
std::string backup_file_too_large_text(std::string_view file_name) {
  return "백업 안의 파일이 너무 큽니다: " + std::string(file_name) + " (이런 파일은 " +
         std::to_string(backup_file_most(file_name) >> 20) + " MB까지). 다른 백업을 골라 주세요.";
}

// Gives the last part of an entry's path, or nothing when the path is absolute, climbs above its
// start or ends in "..". "a/./shop.json" gives "shop.json"; "a/../../b" is refused at the second
// "..", where the depth is already 0.
std::optional<std::string> backup_entry_file_name(std::string_view name) {
  // The explicit length 3 is needed to include the NUL, at which a view made from the plain
  // literal would stop.
  if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return std::nullopt;
  if (name.empty() || name.front() == '/') return std::nullopt;
  int depth = 0;
  std::string_view last;
  size_t start = 0;
  // `<=` allows one more round for a name ending in "/", whose empty last part is skipped;
  // otherwise `start` moves past the size and ends the loop.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (depth == 0) return std::nullopt;
      --depth;
    } else {
      ++depth;
    }
    last = part;
  }
  if (last.empty() || last == "..") return std::nullopt;
  return std::string(last);
}

Status validate_backup_zip(const fs::path& archive, const fs::path& destination) {
  auto opened = open_regular_file(archive);
  if (!opened) return std::move(opened).take_error();
  UniqueFd archive_fd = std::move(*opened);

  // The ZIP reader takes over the descriptor it is given, so it gets a duplicate, and archive_fd
  // stays usable for raw_entry_names. If the open fails, the duplicate is still ours to close.
  const int reader_fd = ::fcntl(archive_fd.get(), F_DUPFD_CLOEXEC, 0);
  if (reader_fd < 0) return os_error(errno);
  int zerr = 0;
  zip_t* z = zip_fdopen(reader_fd, ZIP_RDONLY, &zerr);
  if (z == nullptr) {
    ::close(reader_fd);
    return fail(std::string(kNotABackupText));
  }
  ZipCloser close_zip{z};

  const zip_int64_t count = zip_get_num_entries(z, 0);
  if (count < 0) return fail(std::string(kNotABackupText));
  if (static_cast<std::uint64_t>(count) > kMaxBackupEntries) return fail(std::string(kTooManyEntriesText));

  std::optional<std::vector<std::string>> raw_names;
  // Remembers the attempt, not its success, so the directory is walked at most once even when the
  // walk fails.
  bool raw_names_read = false;

  // The folder is held open and files are created relative to this descriptor, so renaming the
  // path meanwhile does not redirect them.
  auto dest = check_is_directory(destination);
  if (!dest) return std::move(dest).take_error();

  std::set<std::string> seen;
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, index, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0 || (st.valid & ZIP_STAT_SIZE) == 0)
      return zip_failure(zip_get_error(z));
    // An archive of no entries reads nothing: the reach counts from its first.
    QS_READS_OUTSIDE_INPUT();
    zip_file_t* entry = zip_fopen_index(z, index, 0);
    if (entry == nullptr) return zip_failure(zip_get_error(z));
    ZipFileCloser close_entry{entry};

    const std::string_view name = st.name;
    // Folder entries are passed over and no folder is created, as the output is flat.
    if (name.ends_with('/')) continue;

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
      // The upper 16 bits hold the Unix mode. A regular file 0100644 masked with 070000 gives 0
      // and passes, as does a mode without type bits; a symlink 0120777 gives 020000 and is
      // refused.
      const zip_uint32_t mode = attributes >> 16;
      // Links, devices, pipes, sockets: any type bits but a regular file's.
      if ((mode & 070000) != 0) return fail(std::string(kNonRegularEntryText));
    }

    if (name.find(' ') != std::string_view::npos) {
      if (!raw_names_read) {
        raw_names = raw_entry_names(archive_fd.get());
        raw_names_read = true;
      }
      // Names are compared by index, so a directory walk with a different count cannot be relied
      // on and refuses the entry too.
      if (!raw_names || raw_names->size() != static_cast<size_t>(count) ||
          (*raw_names)[index].find('\0') != std::string::npos)
        return fail(std::string(kBadEntryPathText));
    }
    const auto file_name = backup_entry_file_name(name);
    if (!file_name) return fail(std::string(kBadEntryPathText));
    // Uniqueness applies to the reduced name: "a/shop.json" and "b/shop.json" would land in the
    // same file, so the second is refused.
    if (!seen.insert(*file_name).second) return fail(std::string(kDuplicateEntryText));

    const std::uint64_t declared = st.size;
    if (declared > backup_file_most(*file_name)) return fail(backup_file_too_large_text(*file_name));
    // Tested before the addition, because a wrapped total would come out small and slip under the
    // limit below.
    if (total > UINT64_MAX - declared) return fail(std::string(kSizeUnknownText));
    total += declared;
    if (total > kMaxBackupBytes) return fail(std::string(kTooLargeText));

    int out;
    do {
      // O_EXCL makes a file already in the destination an error instead of overwriting it, and
      // mode 0600 keeps the copy readable by its owner alone.
      out = ::openat(dest->get(), file_name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (out < 0 && errno == EINTR);
    if (out < 0) return os_error(errno);
    UniqueFd out_fd(out);
    auto copied = copy_entry(entry, out_fd.get(), declared);
    if (!copied) return std::move(copied).take_error();
    if (*copied != declared) return fail(std::string(kEntrySizeMismatchText));
    if (auto synced = sync_fd(out_fd.get()); !synced) return std::move(synced).take_error();
  }
  // The files were synced one by one; this makes their names in the folder durable as well.
  if (auto synced = sync_fd(dest->get()); !synced) return std::move(synced).take_error();
  return {};
}

bool is_locked_backup_file(const fs::path& file) {
  const std::string ext = file.extension().string();
  // The extension counts byte for byte: ".QNLOCK" is not a locked file.
  if (ext == ".qnlock" || ext == ".잠김") return true;
  // Other extensions are decided by the first 8 bytes. A file that cannot be opened, or is shorter
  // than that, counts as not locked.
  auto fd = open_regular_file(file);
  if (!fd) return false;
  char head[8];
  return read_exact_at(fd->get(), head, sizeof head, 0) && std::string_view(head, sizeof head) == kLockHeader;
}

}  // namespace qs::recovery
