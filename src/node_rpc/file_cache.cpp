#include "node_rpc/file_cache.h"

#include <sys/stat.h>
#include <time.h>

#include <atomic>

#include "base/files.h"

namespace qs {

namespace {

std::atomic<std::uint64_t> g_cached_file_reads{0};

// A rewrite inside this margin of a reading may share the reading's
// timestamps (coarse file system clocks; FAT keeps two seconds).
constexpr std::int64_t kUntrustedNs = 2'000'000'000;

std::int64_t ns_of(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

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

std::optional<CachedFile::Stamp> CachedFile::stamp_of(const fs::path& path) {
  struct stat st {};
  // Any failure reads as no file: a read would fail the same way.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Stamp{.dev = st.st_dev,
               .ino = st.st_ino,
               .size = st.st_size,
               .mode = st.st_mode,
               .mtime_ns = ns_of(st.st_mtim),
               .ctime_ns = ns_of(st.st_ctim)};
}

CachedFile::Look CachedFile::look_at(const fs::path& path) {
  // The clock is taken before the stat, so a write after it shows as a
  // time later than the one checked against.
  Look look;
  look.now_ns = wall_clock_ns();
  look.stamp = stamp_of(path);
  return look;
}

bool CachedFile::settled(const Look& look) {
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
  if (st) {
    FileRead r = read_file(path);
    g_cached_file_reads.fetch_add(1, std::memory_order_relaxed);
    if (r.ok()) text_.emplace(r.content.begin(), r.content.end());
    secure_wipe(r.content);
  }
  path_ = path;
  stamp_ = st;
  trusted_ = settled(look);
  have_ = true;
}

std::uint64_t cached_file_reads_for_tests() { return g_cached_file_reads.load(std::memory_order_relaxed); }

}  // namespace qs
