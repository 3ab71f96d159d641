#include "ledger/book_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <map>
#include <mutex>

#include "base/clock.h"
#include "base/files.h"
#include "base/never_destroyed.h"
#include "home/paths.h"
#include "node_rpc/file_cache.h"

namespace qs::ledger {

namespace {

BookFile book_file_of(const FileRead& r) {
  if (r.missing()) return {};
  if (!r.ok()) return {.value = nullptr, .unreadable = r.error};
  auto parsed = json_parse(r.content);
  if (!parsed) return {.value = nullptr, .damaged = true};
  return {.value = std::move(*parsed), .parsed = true};
}

}  // namespace

BookFile read_book_file(const std::filesystem::path& path) { return book_file_of(read_file(path)); }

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
  return cache->get(path, book_file_of);
}

Status write_book_file(const std::filesystem::path& path, const Json& value, bool damaged,
                       std::string_view temp_name) {
  (void)ensure_owner_only_dir(path.parent_path());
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
  if (!list.unreadable.empty()) return fail(list.unreadable);
  Json doc = Json::object();
  doc[member] = list.items;
  return write_book_file(path, doc, list.damaged, temp_name);
}

std::optional<AppendFailure> append_durably(const std::filesystem::path& file, std::string_view bytes) {
  bool created = false;
  int fd = open_file(file, O_WRONLY | O_APPEND);
  if (fd < 0 && errno == ENOENT) {
    fd = open_file(file, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0600);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = open_file(file, O_WRONLY | O_APPEND);
  }
  if (fd < 0) return AppendFailure{.opening = true, .error = errno};
  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (err == 0 && ::fdatasync(fd) != 0) err = errno;
  ::close(fd);
  if (err != 0) return AppendFailure{.opening = false, .error = err};
  if (created) {
    // A new file's name must survive a crash as well as its bytes.
    if (const int dfd = open_file(file.parent_path(), O_RDONLY | O_DIRECTORY); dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return std::nullopt;
}

int64_t add_saturating(int64_t a, int64_t b) {
  const __int128 s = static_cast<__int128>(a) + b;
  if (s > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (s < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(s);
}

}  // namespace qs::ledger
