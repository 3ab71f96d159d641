#include "node_rpc/file_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/files.h"
#include "base/log.h"
#include "home/paths.h"

namespace qs {

namespace {

std::atomic<std::uint64_t> g_cached_file_reads{0};
std::atomic<CachedFileReader> g_reader{nullptr};

FileRead read_cached(const fs::path& path) {
  const CachedFileReader reader = g_reader.load(std::memory_order_acquire);
  // What is cached is small: the node's settings, its cookie, a choice.
  FileRead r = reader ? reader(path) : read_file(path, kSettingsMost);
  g_cached_file_reads.fetch_add(1, std::memory_order_relaxed);
  // A file that is there but could not be read is no content: said here,
  // and read again by the next caller.
  r.match([](const std::string&) {}, [] {},
          [&](const std::string& why) { log_line("files", "Could not read " + path_text(path) + ": " + why); });
  return r;
}

// A rewrite inside this margin of a reading may share the reading's
// timestamps (coarse file system clocks; FAT keeps two seconds).
constexpr std::int64_t kUntrustedNs = 2'000'000'000;

std::int64_t ns_of(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

// How many of the last bytes read a growing file's step finds in place.
constexpr size_t kTailCheck = 4096;

// The bytes of the open file from `from` to its end; nothing on an error.
std::optional<std::string> read_from(int fd, std::uint64_t from) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  std::string out;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > from) out.reserve(static_cast<size_t>(size - from));
  char buf[65536];
  for (auto at = static_cast<off_t>(from);;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::int64_t wall_clock_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return ns_of(t);
}

}  // namespace

CachedFile::~CachedFile() { drop_text(); }

void CachedFile::drop_text() {
  if (text_) secure_wipe(*text_);
  text_.reset();
}

namespace {

// The stat of the path; `failed` is set when it failed for a reason other
// than there being no file.
std::optional<CachedFile::Stamp> stat_stamp(const fs::path& path, bool* failed) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (failed) *failed = errno != ENOENT && errno != ENOTDIR;
    return std::nullopt;
  }
  return CachedFile::Stamp{.dev = st.st_dev,
                           .ino = st.st_ino,
                           .size = st.st_size,
                           .mode = st.st_mode,
                           .mtime_ns = ns_of(st.st_mtim),
                           .ctime_ns = ns_of(st.st_ctim)};
}

}  // namespace

std::optional<CachedFile::Stamp> CachedFile::stamp_of(const fs::path& path) { return stat_stamp(path, nullptr); }

CachedFile::Look CachedFile::look_at(const fs::path& path) {
  // The clock is taken before the stat, so a write after it shows as a
  // time later than the one checked against.
  Look look;
  look.now_ns = wall_clock_ns();
  look.stamp = stat_stamp(path, &look.unknown);
  return look;
}

bool CachedFile::settled(const Look& look) {
  if (look.unknown) return false;
  return !look.stamp || look.stamp->mtime_ns + kUntrustedNs < look.now_ns;
}

void CachedFile::refresh(const fs::path& path, const Look& look) {
  // A stamp older than the reading held (another caller read meanwhile)
  // only causes one more read: the stamp kept is then this older one, which
  // the next look tells apart from the file's present state.
  const std::optional<Stamp>& st = look.stamp;
  if (have_ && trusted_ && st == stamp_ && path == path_) return;

  // The old text goes first, wiped; the new one is built in place so no
  // moved-from copy is left behind.
  drop_text();
  have_ = false;
  bool failed = false;
  if (st) {
    failed = read_cached(path).match(
        [&](std::string bytes) {
          text_.emplace(bytes.begin(), bytes.end());
          secure_wipe(bytes);
          return false;
        },
        [] { return false; }, [](std::string) { return true; });
  }
  path_ = path;
  stamp_ = st;
  // A failed read is never kept as the file's content.
  trusted_ = !failed && settled(look);
  have_ = true;
}

void GrowingFile::took(std::string_view whole_lines, const CachedFile::Look& look) {
  end_ += whole_lines.size();
  if (whole_lines.size() >= kTailCheck) {
    tail_.assign(whole_lines.substr(whole_lines.size() - kTailCheck));
  } else {
    tail_ += whole_lines;
    if (tail_.size() > kTailCheck) tail_.erase(0, tail_.size() - kTailCheck);
  }
  stamp_ = look.stamp;
  trusted_ = CachedFile::settled(look);
  have_ = true;
}

GrowingFile::Step GrowingFile::anew(int fd, const fs::path& path, const CachedFile::Look& look) {
  Step step;
  path_ = path;
  end_ = 0;
  tail_.clear();
  rest_.clear();
  std::optional<std::string> content = fd >= 0 ? read_from(fd, 0) : std::nullopt;
  const int read_error = errno;
  if (fd >= 0) g_cached_file_reads.fetch_add(1, std::memory_order_relaxed);
  if (!content && (fd >= 0 || look.stamp || look.unknown)) {
    // There is a file, and it could not be read: no reading is kept, and
    // the next step reads it anew.
    log_line("files", "Could not read " + path_text(path) + ": " + std::strerror(read_error));
    have_ = false;
    step.failed = true;
    step.error = os_error_text(read_error);
    return step;
  }
  if (content) {
    step.exists = true;
    const size_t cut = content->rfind('\n') + 1;  // 0 when there is none
    rest_.assign(*content, cut);
    content->resize(cut);
    step.lines = std::move(*content);
  }
  took(step.lines, look);
  return step;
}

GrowingFile::Step GrowingFile::next(const fs::path& path, const CachedFile::Look& look, ReadMost most) {
  if (have_ && path == path_ && trusted_ && look.stamp == stamp_) return Step{.kind = Step::Kind::same};
  Fd file;
  if (look.stamp) file.fd = open_file(path, O_RDONLY);
  struct stat st {};
  const bool open = file.fd >= 0 && ::fstat(file.fd, &st) == 0;
  // Past its most the file is not read: it counts as one that could not be.
  if (open && static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)) > most.bytes) {
    const std::string why = too_large_text(static_cast<std::uint64_t>(st.st_size), most);
    log_line("files", "Could not read " + path_text(path) + ": " + why);
    have_ = false;
    return Step{.kind = Step::Kind::anew, .failed = true, .error = why};
  }
  // The file read before, no shorter than the bytes read from it.
  const bool same_file = have_ && path == path_ && open && stamp_ && st.st_dev == stamp_->dev &&
                         st.st_ino == stamp_->ino && static_cast<std::uint64_t>(st.st_size) >= end_;
  if (!same_file) return anew(open ? file.fd : -1, path, look);
  const std::uint64_t from = end_ - tail_.size();
  std::optional<std::string> bytes = read_from(file.fd, from);
  g_cached_file_reads.fetch_add(1, std::memory_order_relaxed);
  if (!bytes || bytes->size() < tail_.size() || std::memcmp(bytes->data(), tail_.data(), tail_.size()) != 0)
    return anew(file.fd, path, look);
  Step step;
  step.lines_at = end_;
  const std::string_view after = std::string_view(*bytes).substr(tail_.size());
  const size_t cut = after.rfind('\n') + 1;
  step.kind = cut == 0 ? Step::Kind::same : Step::Kind::grew;
  step.lines.assign(after.substr(0, cut));
  rest_.assign(after.substr(cut));
  took(step.lines, look);
  return step;
}

std::uint64_t cached_file_reads_for_tests() { return g_cached_file_reads.load(std::memory_order_relaxed); }

void set_cached_file_reader_for_tests(CachedFileReader reader) { g_reader.store(reader, std::memory_order_release); }

}  // namespace qs
