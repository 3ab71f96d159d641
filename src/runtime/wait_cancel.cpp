/*
 * Cancels reach a wait through a thread-local pointer, while a mutex orders registering a wake
 * against calling it.
 */
#include "runtime/wait_cancel.h"

#include <utility>

namespace qs {

namespace {
thread_local WaitCancel* t_cancel = nullptr;
}  // namespace

void WaitCancel::cancel() {
  // Set before locking: a concurrent wake_with either sees the mark or leaves its wake for the
  // check below.
  cancelled_.store(true, std::memory_order_release);
  std::lock_guard lock(mu_);
  // Runs under mu_, so the wake must not call wake_done itself.
  if (wake_) wake_();
}

bool WaitCancel::wake_with(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  if (cancelled()) return false;
  wake_ = std::move(wake);
  return true;
}

void WaitCancel::wake_done() {
  // A wake running now finishes under the lock before this returns.
  std::lock_guard lock(mu_);
  wake_ = nullptr;
}

WaitCancel* current_wait_cancel() { return t_cancel; }

WaitCancelScope::WaitCancelScope(WaitCancel* cancel) : before_(std::exchange(t_cancel, cancel)) {}

// Restoring the earlier pointer lets scopes nest.
WaitCancelScope::~WaitCancelScope() { t_cancel = before_; }

}  // namespace qs
