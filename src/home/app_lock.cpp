#include "home/app_lock.h"

#include <mutex>

namespace qs {

namespace {

struct AppLockProbe {
  std::mutex mu;
  std::function<bool()> probe;
};

AppLockProbe& app_lock_probe_cell() {
  static AppLockProbe* cell = new AppLockProbe();
  return *cell;
}

}  // namespace

void set_app_lock_probe(std::function<bool()> probe) {
  AppLockProbe& cell = app_lock_probe_cell();
  std::lock_guard lock(cell.mu);
  cell.probe = std::move(probe);
}

bool app_lock_is_locked() {
  std::function<bool()> probe;
  {
    AppLockProbe& cell = app_lock_probe_cell();
    std::lock_guard lock(cell.mu);
    probe = cell.probe;
  }
  return probe && probe();
}

}  // namespace qs
