/*
 * Keeps the lock probe in one atomic pointer, so that it can be installed while other threads are
 * already asking.
 */
#include "home/app_lock.h"

#include <atomic>

namespace qs {

namespace {

std::atomic<AppLockProbe> g_app_lock_probe{nullptr};

}  // namespace

void set_app_lock_probe(AppLockProbe probe) { g_app_lock_probe.store(probe, std::memory_order_release); }

bool app_lock_is_locked() {
  const AppLockProbe probe = g_app_lock_probe.load(std::memory_order_acquire);
  return probe && probe();
}

}  // namespace qs
