#include "ipfs/dropped_paths.h"

#include <mutex>
#include <set>

#include "base/never_destroyed.h"

namespace qs::ipfs {

namespace {

struct DroppedSet {
  std::mutex lock;
  std::set<std::string, std::less<>> paths;
};

DroppedSet& dropped_set() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<DroppedSet> set;
  return *set;
}

}  // namespace

void remember_dropped_paths(const std::vector<std::string>& paths) {
  DroppedSet& s = dropped_set();
  std::lock_guard lock(s.lock);
  if (s.paths.size() > 200) s.paths.clear();
  s.paths.insert(paths.begin(), paths.end());
}

bool is_dropped_path(std::string_view path) {
  DroppedSet& s = dropped_set();
  std::lock_guard lock(s.lock);
  return s.paths.find(path) != s.paths.end();
}

void forget_dropped_paths_for_tests() {
  DroppedSet& s = dropped_set();
  std::lock_guard lock(s.lock);
  s.paths.clear();
}

}  // namespace qs::ipfs
