/*
 * Reads and replaces whole JSON books, and appends bytes durably to files made of lines. Both
 * readers map a file read through one function; the damaged and unreadable marks set there come
 * back with a later write, which then moves the old file aside or refuses. An append holds one
 * lock while it opens, mends a cut line, writes and flushes; an error after opening leads to
 * taking the bytes off again.
 */
#include "ledger/book_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <map>
#include <mutex>

#include "base/clock.h"
#include "base/files.h"
#include "base/never_destroyed.h"
#include "base/slot.h"
#include "home/paths.h"
#include "node_rpc/file_cache.h"

namespace qs::ledger {

namespace {

BookFile book_file_of(const FileRead& r) {
  return r.match(
      [](const std::string& bytes) {
        auto parsed = json_parse(bytes);
        if (!parsed) return BookFile{.value = nullptr, .damaged = true};
        // A file holding just `null` also gives a null value; `parsed` tells it from a missing
        // book.
        return BookFile{.value = std::move(*parsed), .parsed = true};
      },
      [] { return BookFile{}; }, [](const std::string& why) { return BookFile{.value = nullptr, .unreadable = why}; });
}

}  // namespace

BookFile read_book_file(const std::filesystem::path& path) { return book_file_of(read_file(path, kBookMost)); }

std::shared_ptr<const BookFile> read_book_file_kept(const std::filesystem::path& path) {
  static std::mutex mu;
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<std::map<std::filesystem::path, std::unique_ptr<CachedValue<BookFile>>>> kept;
  CachedValue<BookFile>* cache;
  {
    std::lock_guard lock(mu);
    auto& slot = (*kept)[path];
    if (!slot) slot = std::make_unique<CachedValue<BookFile>>();
    cache = slot.get();
  }
  // Read outside `mu`, which guards just the map. The pointer stays good because entries are not
  // erased and each cache is its own heap object.
  return cache->get(path, kBookMost, book_file_of);
}

Status write_book_file(const std::filesystem::path& path, const Json& value, bool damaged,
                       std::string_view temp_name) {
  (void)ensure_owner_only_dir(path.parent_path());
  // The mark comes from an earlier read, so the file may be gone by now; then there is nothing to
  // move.
  if (damaged) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
      fs::path aside = path;
      aside += ".bad-" + std::to_string(now_unix());
      // The move logs itself, both ways.
      if (!move_aside_to(path, aside)) return unreadable_not_saved();
    }
  }
  return write_file_atomic(path, json_write_pretty(value), {.temp_name = std::string(temp_name)});
}

BookList read_book_list(const std::filesystem::path& path, const char* member) {
  BookFile f = read_book_file(path);
  BookList out{.damaged = f.damaged, .unreadable = std::move(f.unreadable)};
  if (f.value.is_object())
    if (auto it = f.value.find(member); it != f.value.end() && it->is_array()) out.items = it->get<std::vector<Json>>();
  return out;
}

Status write_book_list(const std::filesystem::path& path, const char* member, const BookList& list,
                       std::string_view temp_name) {
  // write_book_file is told of damage alone, so an unreadable list has to stop here.
  if (!list.unreadable.empty()) return fail(list.unreadable);
  Json doc = Json::object();
  doc[member] = list.items;
  return write_book_file(path, doc, list.damaged, temp_name);
}

namespace {

std::atomic<bool> g_append_write_set{false};
// Never destroyed: a runtime thread may still append as the process ends.
Slot<AppendWrite>& append_write_hook() {
  static NeverDestroyed<Slot<AppendWrite>> hook;
  return *hook;
}

ssize_t append_write(int fd, const char* data, size_t size) {
  // Acquire pairs with the setter's release: a thread that sees true also sees the hook stored
  // before it. An empty slot or function falls through to ::write.
  if (g_append_write_set.load(std::memory_order_acquire))
    if (const auto hook = append_write_hook().get(); hook && *hook) return (*hook)(fd, data, size);
  return ::write(fd, data, size);
}

std::atomic<bool> g_append_flush_set{false};
// Never destroyed: a runtime thread may still append as the process ends.
Slot<AppendFlush>& append_flush_hook() {
  static NeverDestroyed<Slot<AppendFlush>> hook;
  return *hook;
}

int append_flush(int fd) {
  if (g_append_flush_set.load(std::memory_order_acquire))
    if (const auto hook = append_flush_hook().get(); hook && *hook) return (*hook)(fd);
  return ::fdatasync(fd);
}

// The last byte of the file is not a line end: a line cut short.
bool ends_mid_line(int fd, off_t size, int& err) {
  if (size <= 0) return false;
  char last = '\n';
  for (;;) {
    const ssize_t n = ::pread(fd, &last, 1, size - 1);
    // Nothing read means the file has become shorter since; that is no cut line. An error returns
    // false too, so the caller must also look at `err`.
    if (n >= 0) return n == 1 && last != '\n';
    if (errno != EINTR) {
      err = errno;
      return false;
    }
  }
}

// Whole bytes at the file's end; 0 or the OS error.
int write_whole(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // May take fewer bytes than asked: of 100 with 60 taken, the next round offers the last 40.
    const ssize_t n = append_write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Zero bytes taken sets no errno, and going round again might never end.
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Takes a failed append off again: the file cut back to its length before
// it, or a file it created removed.
WriteLeft take_back(int fd, const std::filesystem::path& file, off_t before, bool created) {
  struct stat st {};
  const bool grew = ::fstat(fd, &st) != 0 || st.st_size != before;
  if (created && ::unlink(file.c_str()) == 0) return grew ? WriteLeft::CutBack : WriteLeft::Unchanged;
  if (!grew) return WriteLeft::Unchanged;
  int rc;
  do {
    // With 120 bytes before and 30 of 50 new ones written, the file goes from 150 back to 120.
    rc = ::ftruncate(fd, before);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return WriteLeft::Fragment;
  (void)::fdatasync(fd);
  return WriteLeft::CutBack;
}

}  // namespace

std::optional<AppendFailure> append_durably(const std::filesystem::path& file, std::string_view bytes) {
  // A failed append is cut back to where it began, so no other append may
  // land after it meanwhile.
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  bool created = false;
  int fd = open_file(file, O_RDWR | O_APPEND);
  if (fd < 0 && errno == ENOENT) {
    // O_EXCL makes `created` true just when this call made the file, which decides whether a
    // failure may remove it and whether the folder is flushed. EEXIST means another process made
    // it between the two opens.
    fd = open_file(file, O_RDWR | O_APPEND | O_CREAT | O_EXCL, 0600);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = open_file(file, O_RDWR | O_APPEND);
  }
  if (fd < 0) return AppendFailure{.opening = true, .error = errno};
  struct stat st {};
  int err = ::fstat(fd, &st) != 0 ? errno : 0;
  const off_t before = err == 0 ? st.st_size : 0;
  if (err == 0) {
    if (ends_mid_line(fd, before, err)) {
      // `before` was measured ahead of this added line end, so a failed append cuts it off too.
      std::string line = "\n";
      line.append(bytes);
      err = write_whole(fd, line);
    } else if (err == 0) {
      err = write_whole(fd, bytes);
    }
  }
  // A failed flush counts like a failed write: even bytes that went in whole are taken off again.
  if (err == 0 && append_flush(fd) != 0) err = errno;
  if (err != 0) {
    // `err` is kept before this call, whose system calls may overwrite errno; the cut needs `fd`
    // still open.
    const WriteLeft left = take_back(fd, file, before, created);
    ::close(fd);
    return AppendFailure{.opening = false, .error = err, .left = left};
  }
  ::close(fd);
  if (created) {
    // A new file's name must survive a crash as well as its bytes.
    if (const int dfd = open_file(file.parent_path(), O_RDONLY | O_DIRECTORY); dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return std::nullopt;
}

std::string append_failure_text(const AppendFailure& failure) {
  return os_error_text(failure.error) + " (" + std::string(write_left_text(failure.left)) + ")";
}

void set_append_write_for_tests(AppendWrite write) {
  // Asked before the move, which leaves `write` in an unspecified state.
  const bool set = static_cast<bool>(write);
  append_write_hook().put(std::move(write));
  g_append_write_set.store(set, std::memory_order_release);
}

void set_append_flush_for_tests(AppendFlush flush) {
  const bool set = static_cast<bool>(flush);
  append_flush_hook().put(std::move(flush));
  g_append_flush_set.store(set, std::memory_order_release);
}

int64_t add_saturating(int64_t a, int64_t b) {
  // Two 64-bit values cannot overflow 128 bits, so the sum is exact before clamping: the maximum
  // plus 1 stays the maximum.
  const __int128 s = static_cast<__int128>(a) + b;
  if (s > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (s < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(s);
}

}  // namespace qs::ledger
