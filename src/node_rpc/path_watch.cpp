#include "node_rpc/path_watch.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qs {

namespace {

constexpr std::uint32_t kNoticed = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                                   IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// Notices about the watched folder itself, or about the queue.
constexpr std::uint32_t kAboutTheWatch = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW;
constexpr std::uint32_t kEntryChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// A folder above a path, or one watched for its list of entries: only its
// entries made, removed, renamed or changed in mode matter. Writes to files
// in it do not, and asking for them filled the queue that every node call
// reads with the writes of every program using /tmp or the home folder.
constexpr std::uint32_t kEntriesNoticed = kEntryChanges | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

bool is_folder_path(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

PathWatch::PathWatch(int fd) : fd_(fd) {
  for (auto& l : lookouts_) l.store(kNoLookout, std::memory_order_relaxed);
}

PathWatch::~PathWatch() {
  for (auto& l : lookouts_)
    if (const int ep = l.load(); ep >= 0) ::close(ep);
  if (fd_ >= 0) ::close(fd_);
}

int PathWatch::lookout() {
  static std::atomic<unsigned> next_slot{0};
  thread_local const unsigned slot = next_slot.fetch_add(1, std::memory_order_relaxed);
  std::atomic<int>& l = lookouts_[slot % lookouts_.size()];
  int ep = l.load(std::memory_order_acquire);
  if (ep != kNoLookout) return ep >= 0 ? ep : -1;
  // Notices queued before the set is made are seen by it: adding the queue
  // looks at it once.
  ep = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event e{};
  e.events = EPOLLIN;
  if (ep >= 0 && ::epoll_ctl(ep, EPOLL_CTL_ADD, fd_, &e) != 0) {
    ::close(ep);
    ep = -1;
  }
  int expected = kNoLookout;
  if (l.compare_exchange_strong(expected, ep >= 0 ? ep : kLookoutFailed, std::memory_order_acq_rel)) return ep;
  // Another thread of the slot made one first.
  if (ep >= 0) ::close(ep);
  return expected >= 0 ? expected : -1;
}

bool PathWatch::add(const fs::path& folder, const std::string* name, bool entries, std::uint32_t mask) {
  const int wd = ::inotify_add_watch(fd_, folder.c_str(), mask | IN_MASK_ADD);
  if (wd < 0) return false;
  Interest& in = interest_[wd];
  if (name) in.names.insert(*name);
  in.entries = in.entries || entries;
  return true;
}

std::shared_ptr<PathWatch> PathWatch::on(const std::vector<Watched>& paths) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  std::shared_ptr<PathWatch> w(new PathWatch(fd));
  for (const Watched& watched : paths) {
    const fs::path p = watched.path.lexically_normal();
    if (!p.is_absolute()) return nullptr;
    // Each folder from the root down, with the name below it that leads on.
    // Where a folder is missing the walk stops: its making is noticed in
    // the folder above, which is watched.
    fs::path folder = p.root_path();
    bool whole = true;
    // A file is written in place; a folder is not, its entries are.
    const bool leaf_is_folder = watched.entries || is_folder_path(p);
    for (auto it = std::next(p.begin()); it != p.end(); ++it) {
      const std::string name = it->string();
      if (name.empty()) continue;
      // The folder of a file sees it written; the others see only the name
      // that leads on made, removed, renamed or changed in mode.
      const bool file_here = !leaf_is_folder && std::next(it) == p.end();
      if (!w->add(folder, &name, false, file_here ? kNoticed : kEntriesNoticed)) {
        if (errno == ENOSPC || errno == ENOMEM || errno == EBADF || errno == EINVAL) return nullptr;
        whole = false;
        break;
      }
      folder /= name;
    }
    if (whole && watched.entries && is_folder_path(p) && !w->add(p, nullptr, true, kEntriesNoticed)) return nullptr;
  }
  return w;
}

bool PathWatch::matters(int wd, std::uint32_t mask, std::string_view name) const {
  if (mask & kAboutTheWatch) return true;
  if (name.empty()) return true;  // the folder's own attributes
  auto it = interest_.find(wd);
  if (it == interest_.end()) return true;
  if (it->second.names.contains(name)) return true;
  return it->second.entries && (mask & kEntryChanges);
}

bool PathWatch::drain() {
  alignas(inotify_event) char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) {
      changed_.store(true);
      return false;
    }
    for (const char* p = buf; p < buf + n;) {
      inotify_event e;
      std::memcpy(&e, p, sizeof e);
      const char* name = p + sizeof(inotify_event);
      ++notices_;
      if (matters(e.wd, e.mask, std::string_view(name, e.len ? ::strnlen(name, e.len) : 0))) changed_.store(true);
      p += sizeof(inotify_event) + e.len;
    }
    if (changed_.load()) return false;
  }
}

bool PathWatch::quiet() {
  if (changed_.load()) return false;
  // An empty queue, and nobody holding notices taken from it unweighed:
  // quiet. A drainer counts itself before its read, and the kernel orders
  // that read before a look that finds the queue it emptied (a lookout
  // that had the notice looks at the queue again under the queue's lock
  // before it answers), so such a look is followed by seeing the count.
  // Looking takes no lock of ours: the callers holding one across a system
  // call queued behind whichever of them the scheduler stopped inside it.
  int r;
  if (const int ep = lookout(); ep >= 0) {
    epoll_event e;
    do {
      r = ::epoll_wait(ep, &e, 1, 0);
    } while (r < 0 && errno == EINTR);
    // A lookout shared with another thread may have been emptied by that
    // thread's look: its empty list is read without the kernel's lock, so
    // the count is read after it in order here. A read-modify-write of this
    // thread's own orders it as a full fence would, in a form the thread
    // sanitizer follows, and touches no line another asker writes.
    thread_local std::atomic<unsigned> looks{0};
    looks.fetch_add(1, std::memory_order_seq_cst);
  } else {
    pollfd p{fd_, POLLIN, 0};
    do {
      r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
  }
  if (r == 0 && draining_.load() == 0) return !changed_.load();
  std::lock_guard lock(mu_);
  if (changed_.load()) return false;
  draining_.fetch_add(1);
  const bool still = drain();
  draining_.fetch_sub(1);
  return still;
}

std::size_t PathWatch::notices_for_tests() {
  std::lock_guard lock(mu_);
  return notices_;
}

}  // namespace qs
