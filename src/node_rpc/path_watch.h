#pragma once
// Whether any of a few paths may have changed since a moment: the kernel's
// change notices (inotify) on each path's folder and on every folder above
// it, so a path that comes to name another file is seen as well as a file
// written, replaced, made or removed. Asking costs one look at the notice
// queue, where looking at the paths themselves costs a stat each.
//
// Every node call asks, from many threads at once: while the queue is empty
// the askers share no lock, and each looks through a lookout (an epoll set
// holding the queue) of its own, kept by the watch for a few threads each,
// so that asking touches nothing the other askers write. Only notices to
// read take turns.
//
// A mount over one of the folders gives no notice; the callers keep the
// files' own stamps and look at them again whenever a notice comes.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

namespace fs = std::filesystem;

class PathWatch {
 public:
  struct Watched {
    fs::path path;  // absolute
    // A folder whose list of entries matters: a name added, removed or
    // renamed inside it is a change too.
    bool entries = false;
  };
  // Nothing when the notices cannot be had (a relative path, no inotify,
  // its limits reached): the caller then looks at the paths each time.
  static std::shared_ptr<PathWatch> on(const std::vector<Watched>& paths);

  PathWatch(const PathWatch&) = delete;
  PathWatch& operator=(const PathWatch&) = delete;
  ~PathWatch();

  // True while no notice that may concern the paths has come since the
  // watch was set. Once false it stays false: set a new watch.
  bool quiet();

  // How many notices quiet() has read so far, whether they mattered or not.
  std::size_t notices_for_tests();

 private:
  struct Interest {
    std::set<std::string, std::less<>> names;  // entries whose own changes matter
    bool entries = false;                      // any entry made, removed or renamed
  };
  explicit PathWatch(int fd);
  // This thread's lookout, made on its first question; -1 when none can be
  // had (the queue is then polled itself).
  int lookout();
  bool add(const fs::path& folder, const std::string* name, bool entries, std::uint32_t mask);
  bool matters(int wd, std::uint32_t mask, std::string_view name) const;
  // Under mu_: reads and weighs the notices queued until none is left.
  bool drain();

  int fd_ = -1;
  // Made on demand, one per slot; threads are given slots in turn. Polling
  // the queue itself took its lock and its file's count, both shared by
  // every asker: a cache line from processor to processor on every call.
  static constexpr int kNoLookout = -1, kLookoutFailed = -2;
  std::array<std::atomic<int>, 16> lookouts_;
  std::mutex mu_;
  std::atomic<bool> changed_{false};
  // Askers that may hold notices taken from the queue and not yet weighed.
  std::atomic<int> draining_{0};
  std::size_t notices_ = 0;  // under mu_
  std::map<int, Interest> interest_;
};

}  // namespace qs
