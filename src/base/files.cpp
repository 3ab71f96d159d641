#include "base/files.h"
#include "base/files_streamed.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>

#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/record_file.h"
#include "base/slot.h"

namespace qs {

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r returns the message, not necessarily in buf.
  const char* msg = strerror_r(err, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

Error os_error(int err) {
  const ErrorKind kind = err == ENOENT   ? ErrorKind::NotFound
                         : err == EEXIST ? ErrorKind::AlreadyExists
                                         : ErrorKind::Failed;
  return Error{kind, os_error_text(err), err};
}

namespace {

// Closes on scope exit; release() hands the descriptor over.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Set only by tests; looked at once per open while set.
std::atomic<bool> g_open_fault_set{false};
// Never destroyed: a runtime thread may still open a file as the process ends.
Slot<OpenFault>& open_fault() {
  static NeverDestroyed<Slot<OpenFault>> fault;
  return *fault;
}

int open_retry(const char* path, int flags, mode_t mode = 0) {
  if (g_open_fault_set.load(std::memory_order_acquire))
    if (const auto fault = open_fault().get(); fault && *fault)
      if (const int err = (*fault)(fs::path(path)); err != 0) {
        errno = err;
        return -1;
      }
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes everything, through short writes and interruptions. 0 or errno.
int write_all(int fd, std::string_view data) {
  // Linux moves at most about 2 GiB per call; stay well below.
  constexpr size_t kChunk = size_t{1} << 30;
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), std::min(data.size(), kChunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// 0 or errno. Folders on file systems that cannot sync them answer EINVAL.
int fsync_dir(const fs::path& dir) {
  Fd fd(open_retry(dir.c_str(), O_RDONLY | O_DIRECTORY));
  if (fd.get() < 0) return errno;
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) return errno;
  return 0;
}

// One move to `to` that never replaces a file there: EEXIST when one is.
int rename_if_free(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  // Only a file system without the flag falls back to link and unlink.
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    const int unlinked = errno;
    ::unlink(to.c_str());
    return unlinked;
  }
  return 0;
}

fs::path folder_of(const fs::path& target) {
  fs::path dir = target.parent_path();
  return dir.empty() ? fs::path(".") : dir;
}

// One writer at a time per target path, within the process.
class PathLocks {
 public:
  std::shared_ptr<std::mutex> acquire(const std::string& key) {
    std::lock_guard guard(mu_);
    auto& slot = locks_[key];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
  }
  // Drops the entry once no writer holds it.
  void release(const std::string& key, std::shared_ptr<std::mutex>& lock) {
    std::lock_guard guard(mu_);
    lock.reset();
    auto it = locks_.find(key);
    if (it != locks_.end() && it->second.use_count() == 1) locks_.erase(it);
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<std::mutex>> locks_;
};

PathLocks& path_locks() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<PathLocks> locks;
  return *locks;
}

std::string lock_key(const fs::path& target) {
  std::error_code ec;
  fs::path abs = fs::absolute(target, ec);
  return (ec ? target : abs).lexically_normal().string();
}

// File names of the unique temporaries this process has on disk right now.
// The per-path lock does not cover them all: the ".bak" copy's temporary
// belongs to "<name>.bak" as well, and one folder can be reached by two
// paths. The sweep of stale temporaries leaves these alone.
class LiveTemps {
 public:
  void add(const std::string& name) {
    std::lock_guard guard(mu_);
    names_.insert(name);
  }
  void remove(const std::string& name) {
    std::lock_guard guard(mu_);
    auto it = names_.find(name);
    if (it != names_.end()) names_.erase(it);
  }
  // Under the lock, so a writer cannot register and create the name
  // between the check and the unlink.
  bool unlink_unless_live(int dir_fd, const char* name) {
    std::lock_guard guard(mu_);
    if (names_.count(name) != 0) return false;
    return ::unlinkat(dir_fd, name, 0) == 0;
  }

 private:
  std::mutex mu_;
  std::multiset<std::string> names_;
};

LiveTemps& live_temps() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<LiveTemps> temps;
  return *temps;
}

// Registered from before the file is created until it is renamed or removed.
class LiveTemp {
 public:
  LiveTemp() = default;
  explicit LiveTemp(std::string name) : name_(std::move(name)) { live_temps().add(name_); }
  LiveTemp(LiveTemp&& other) noexcept : name_(std::exchange(other.name_, {})) {}
  LiveTemp& operator=(LiveTemp&&) = delete;
  ~LiveTemp() {
    if (!name_.empty()) live_temps().remove(name_);
  }

 private:
  std::string name_;
};

struct TempFile {
  fs::path path;
  int fd = -1;
  LiveTemp live;  // declared last: dropped only once the file has gone
};

// The pid in "<prefix><pid>-<nanos>" (both plain decimal), or 0 when the
// entry is not of that form.
pid_t temp_owner(std::string_view entry, std::string_view prefix) {
  if (entry.size() <= prefix.size() || entry.substr(0, prefix.size()) != prefix) return 0;
  std::string_view rest = entry.substr(prefix.size());
  const size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return 0;
  const std::string_view pid_text = rest.substr(0, dash);
  const std::string_view nanos_text = rest.substr(dash + 1);
  auto all_digits = [](std::string_view t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!all_digits(pid_text) || !all_digits(nanos_text) || pid_text.size() > 10) return 0;
  long long pid = 0;
  for (char c : pid_text) pid = pid * 10 + (c - '0');
  // Never 0 or negative: kill() would take those as process groups.
  if (pid <= 0 || pid > INT_MAX) return 0;
  return static_cast<pid_t>(pid);
}

bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Removes the unique temporaries of the target and of its ".bak" copy that
// writers killed before their rename left behind (each a full copy of the
// file, secrets included): those of a pid that is gone, and those of our own
// pid that no writer here has open (an earlier process with our pid). Runs
// under the target's lock; failures are ignored, the write goes on.
void sweep_stale_temps(const fs::path& target) {
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return;
  Fd dir_fd(open_retry(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY));
  if (dir_fd.get() < 0) return;
  DIR* dir = ::fdopendir(dir_fd.get());
  if (dir == nullptr) return;
  dir_fd.release();  // the DIR owns it now
  const std::string prefixes[] = {name + ".tmp-", name + ".bak.tmp-"};
  const pid_t self = ::getpid();
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    pid_t owner = 0;
    for (const auto& prefix : prefixes) {
      if ((owner = temp_owner(entry->d_name, prefix)) != 0) break;
    }
    if (owner == 0) continue;
    if (owner == self) {
      if (live_temps().unlink_unless_live(::dirfd(dir), entry->d_name)) ++removed;
    } else if (!process_alive(owner)) {
      if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
    }
  }
  ::closedir(dir);
  if (removed > 0)
    log_line("files", "removed " + std::to_string(removed) + " stale temporary file(s) of " + target.string());
}

// Creates the temporary exclusively; a stale one of a fixed name goes first.
Result<TempFile> create_temp(const fs::path& dir, const std::string& name,
                             const WriteOptions& options) {
  const mode_t mode = options.owner_only ? 0600 : 0666;
  const int access = options.keep_locked != nullptr ? O_RDWR | O_APPEND : O_WRONLY;
  const int flags = access | O_CREAT | O_EXCL | O_NOFOLLOW;
  if (!options.temp_name.empty()) {
    const std::string& t = options.temp_name;
    // Never outside the folder, and never the target itself (it would be
    // removed as "stale").
    if (t == "." || t == ".." || t == name || t.find('/') != std::string::npos) return os_error(EINVAL);
    fs::path path = dir / t;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error(errno);
    int fd = open_retry(path.c_str(), flags, mode);
    if (fd < 0) return os_error(errno);
    return TempFile{std::move(path), fd, {}};
  }
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count() +
                 counter.fetch_add(1);
    std::string temp_name = name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(nanos);
    LiveTemp live(temp_name);
    fs::path path = dir / temp_name;
    int fd = open_retry(path.c_str(), flags, mode);
    if (fd >= 0) return TempFile{std::move(path), fd, std::move(live)};
    if (errno != EEXIST || attempt >= 100) return os_error(errno);
  }
}

// Fills the open temporary file; the failure is the write's.
using TempFiller = std::function<Status(int fd)>;

Status write_locked(const fs::path& target, const TempFiller& fill, const WriteOptions& options);

// The filler of content held whole.
TempFiller whole_content(std::string_view content) {
  return [content](int fd) -> Status {
    if (int err = write_all(fd, content)) return os_error(err);
    return {};
  };
}

Status write_locked(const fs::path& target, std::string_view content, const WriteOptions& options) {
  return write_locked(target, whole_content(content), options);
}

// Copies the present content of the target to "<name>.bak" (whole, through a
// temporary of its own). A missing target has nothing to keep. Books keep
// such copies, and a file past a book's most is not copied: the write fails.
Status keep_backup_copy(const fs::path& target, bool owner_only) {
  return read_file(target, kBookMost)
      .match(
          [&](const std::string& old) -> Status {
            fs::path bak = target;
            bak += ".bak";
            WriteOptions bak_options;
            bak_options.owner_only = owner_only;
            return write_locked(bak, old, bak_options);
          },
          []() -> Status { return {}; }, [](std::string why) -> Status { return fail(std::move(why)); });
}

Status write_locked(const fs::path& target, const TempFiller& fill, const WriteOptions& options) {
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return os_error(EISDIR);
  const fs::path dir = folder_of(target);

  auto step = [](Error e, std::string_view code) {
    e.code = code;
    return e;
  };
  // A new file refuses early what it would refuse at the end anyway.
  struct stat there {};
  if (options.create_only && ::lstat(target.c_str(), &there) == 0) return step(os_error(EEXIST), kWriteStepTemp);
  auto temp = create_temp(dir, name, options);
  if (!temp) return step(temp.error(), kWriteStepTemp);
  Fd fd(temp->fd);
  auto abandon = [&](Status why) -> Status {
    ::close(fd.release());
    ::unlink(temp->path.c_str());
    return step(why.error(), kWriteStepData);
  };
  if (options.keep_locked != nullptr) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int rc;
    do {
      rc = ::fcntl(fd.get(), F_OFD_SETLK, &whole);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      Status held = os_error(errno);
      ::close(fd.release());
      ::unlink(temp->path.c_str());
      return step(held.error(), kWriteStepTemp);
    }
  }
  // The creation mode is narrowed by the umask only; a secret file must be
  // exactly owner-only whatever the umask.
  if (options.owner_only && ::fchmod(fd.get(), 0600) != 0) return abandon(os_error(errno));
  if (Status filled = fill(fd.get()); !filled) return abandon(std::move(filled));
  if (::fsync(fd.get()) != 0) return abandon(os_error(errno));
  // The locked file stays open: closing it would drop its lock.
  if (options.keep_locked == nullptr && ::close(fd.release()) != 0 && errno != EINTR) {
    int err = errno;
    ::unlink(temp->path.c_str());
    return step(os_error(err), kWriteStepData);
  }
  if (options.keep_backup) {
    Status kept = keep_backup_copy(target, options.owner_only);
    if (!kept) {
      ::unlink(temp->path.c_str());
      return step(kept.error(), kWriteStepData);
    }
  }
  const int moved = options.create_only                                 ? rename_if_free(temp->path, target)
                    : ::rename(temp->path.c_str(), target.c_str()) != 0 ? errno
                                                                        : 0;
  if (moved != 0) {
    ::unlink(temp->path.c_str());
    return step(os_error(moved), kWriteStepReplace);
  }
  if (options.keep_locked != nullptr) options.keep_locked->emplace(fd.release());
  if (int err = fsync_dir(dir)) return step(os_error(err), kWriteStepFolder);
  return {};
}

}  // namespace

namespace {

Status write_under_path_lock(const fs::path& target, const TempFiller& fill, const WriteOptions& options) {
  const std::string key = lock_key(target);
  auto lock = path_locks().acquire(key);
  Status result;
  {
    std::lock_guard guard(*lock);
    sweep_stale_temps(target);
    result = write_locked(target, fill, options);
  }
  path_locks().release(key, lock);
  return result;
}

}  // namespace

std::string_view write_left_text(WriteLeft left) {
  switch (left) {
    case WriteLeft::Unchanged: return "파일은 그대로입니다";
    case WriteLeft::CutBack: return "쓰다 만 부분을 잘라 원래대로 되돌렸습니다";
    case WriteLeft::Fragment: return "쓰다 만 부분을 되돌리지 못했습니다";
    case WriteLeft::NotFlushed: return "새 내용이 들어갔지만 디스크에 확정되지 않았습니다";
  }
  return "";
}

WriteLeft write_left(const Error& failure) {
  return failure.code == kWriteStepFolder ? WriteLeft::NotFlushed : WriteLeft::Unchanged;
}

Status write_file_atomic(const fs::path& target, std::string_view content, const WriteOptions& options) {
  return write_under_path_lock(target, whole_content(content), options);
}

void FileSink::append(std::string_view bytes) {
  constexpr size_t kPiece = 64 * 1024;
  if (err_ != 0) return;
  pending_.append(bytes);
  if (pending_.size() >= kPiece) flush();
}

int FileSink::flush() {
  if (err_ == 0) err_ = write_all(fd_, pending_);
  pending_.clear();
  return err_;
}

Status write_file_atomic_streamed(const fs::path& target, const std::function<Status(FileSink&)>& produce,
                                  const WriteOptions& options) {
  return write_under_path_lock(
      target,
      [&produce](int fd) -> Status {
        FileSink sink(fd);
        if (Status made = produce(sink); !made) return made;
        if (int err = sink.flush()) return os_error(err);
        return {};
      },
      options);
}

int open_file(const fs::path& path, int flags, unsigned mode) { return open_retry(path.c_str(), flags, mode); }

void set_open_fault_for_tests(OpenFault fault) {
  const bool set = static_cast<bool>(fault);
  open_fault().put(std::move(fault));
  g_open_fault_set.store(set, std::memory_order_release);
}

std::string too_large_text(std::uint64_t size, ReadMost most) {
  return os_error_text(EFBIG) + ": " + std::to_string(size) + " bytes, at most " + std::to_string(most.bytes);
}

FileRead read_file(const fs::path& path, ReadMost most) {
  // O_NONBLOCK: a FIFO in place of the file must not hang the reader.
  Fd fd(open_retry(path.c_str(), O_RDONLY | O_NONBLOCK));
  if (fd.get() < 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return {};
    return FileRead::unreadable_because(os_error_text(err));
  }
  struct stat st {};
  int bad = 0;
  if (::fstat(fd.get(), &st) != 0) {
    bad = errno;
  } else if (!S_ISREG(st.st_mode)) {
    // Devices, FIFOs and sockets are no data files.
    bad = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  if (bad) return FileRead::unreadable_because(os_error_text(bad));
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
  if (size > most.bytes) return FileRead::unreadable_because(too_large_text(size, most));
  // Read straight into the text, which grows when the file does while it
  // is read, but never past the most and one byte more, which tells a file
  // grown past it. Size is a hint only: files under /proc report 0.
  const size_t cap = static_cast<size_t>(std::min<std::uint64_t>(most.bytes, SIZE_MAX - 1)) + 1;
  std::string data;
  size_t filled = 0;
  try {
    data.resize(std::min(size > 0 ? static_cast<size_t>(size) + 1 : size_t{65536}, cap));
    for (;;) {
      if (filled == data.size()) {
        if (data.size() >= cap) return FileRead::unreadable_because(too_large_text(filled, most));
        data.resize(std::min(data.size() * 2, cap));
      }
      ssize_t n = ::read(fd.get(), data.data() + filled, data.size() - filled);
      if (n < 0) {
        if (errno == EINTR) continue;
        return FileRead::unreadable_because(os_error_text(errno));
      }
      if (n == 0) break;
      filled += static_cast<size_t>(n);
    }
  } catch (const std::bad_alloc&) {
    return FileRead::unreadable_because(os_error_text(ENOMEM));
  }
  data.resize(filled);
  return FileRead::of_bytes(std::move(data));
}

namespace {

// The n-th free name tried for `wanted`: "-<n>" before a ".json" ending, else
// at the end ("x.bad-17-2", "x.corrupt-17-2.json").
fs::path numbered_name(const fs::path& wanted, int n) {
  std::string name = wanted.filename().string();
  const std::string mark = "-" + std::to_string(n);
  constexpr std::string_view kJson = ".json";
  if (name.size() > kJson.size() && name.ends_with(kJson))
    name.insert(name.size() - kJson.size(), mark);
  else
    name += mark;
  return wanted.parent_path() / name;
}

constexpr int kFreeNameTries = 1000;

}  // namespace

Result<fs::path> rename_to_free_name(const fs::path& from, const fs::path& wanted) {
  for (int n = 1; n <= kFreeNameTries; ++n) {
    const fs::path to = n == 1 ? wanted : numbered_name(wanted, n);
    const int err = rename_if_free(from, to);
    if (err == 0) {
      fsync_dir(folder_of(to));
      return to;
    }
    if (err != EEXIST) return os_error(err);
  }
  return os_error(EEXIST);
}

Result<fs::path> move_aside_to(const fs::path& path, const fs::path& aside) {
  auto moved = rename_to_free_name(path, aside);
  if (!moved) {
    log_line("files", "could not move " + path.string() + " aside: " + moved.message());
    return moved;
  }
  log_line("files", "moved unreadable " + path.string() + " aside to " + moved->string());
  return moved;
}

Result<fs::path> move_aside(const fs::path& path, std::string_view suffix) {
  fs::path aside = path;
  aside += std::string(suffix);
  return move_aside_to(path, aside);
}

Status ensure_owner_only_dir(const fs::path& dir) {
  if (dir.empty()) return os_error(ENOENT);
  // Create from the top down so every folder made here is 0700.
  fs::path partial;
  for (const auto& part : dir.lexically_normal()) {
    partial /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return os_error(errno);
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return os_error(errno);
  if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR);
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return os_error(errno);
  return {};
}

void set_owner_only_umask() { ::umask(077); }

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  // Closing the last descriptor of the open file description drops its lock.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

namespace {

struct flock whole_file(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end, however far it grows
  fl.l_pid = 0;  // required for open-file-description locks
  return fl;
}

}  // namespace

Result<FileLock> FileLock::try_lock(const fs::path& path, bool* held_elsewhere) {
  if (held_elsewhere) *held_elsewhere = false;
  Fd fd(open_retry(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return os_error(errno);
  struct flock fl = whole_file(F_WRLCK);
  int rc;
  do {
    rc = ::fcntl(fd.get(), F_OFD_SETLK, &fl);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int err = errno;
    if (held_elsewhere && (err == EAGAIN || err == EACCES)) *held_elsewhere = true;
    return os_error(err);
  }
  FileLock lock;
  lock.fd_ = fd.release();
  return lock;
}

bool FileLock::is_locked(const fs::path& path) {
  Fd fd(open_retry(path.c_str(), O_RDONLY | O_NONBLOCK));
  if (fd.get() < 0) return false;
  struct flock fl = whole_file(F_WRLCK);
  if (::fcntl(fd.get(), F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

std::uint64_t regular_files_bytes(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return 0;
  std::uint64_t sum = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    auto st = it->symlink_status(e2);
    if (e2 || !fs::is_regular_file(st)) continue;
    auto size = it->file_size(e2);
    if (!e2) sum += size;
  }
  return sum;
}

}  // namespace qs
