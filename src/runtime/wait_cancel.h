#pragma once
// A thread's present work may be called off from elsewhere, as when the
// client a server's handler answers goes away: the timed waits that look
// at it (a semaphore's `try_acquire_until`) end at once, as if their
// deadline had passed, and hold nothing. A wait that promises its result
// (`acquire`) never looks.
#include <atomic>
#include <functional>
#include <mutex>

namespace qs {

class WaitCancel {
 public:
  WaitCancel() = default;
  WaitCancel(const WaitCancel&) = delete;
  WaitCancel& operator=(const WaitCancel&) = delete;

  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // Safe from any thread: sets the mark, then wakes the wait under way.
  void cancel();
  // Clears the mark for the next piece of work (no wait may be under way).
  void reset() { cancelled_.store(false, std::memory_order_release); }

  // A wait tells how to wake it while it waits, and takes it back before
  // it ends (after which no wake of it runs); false when cancelled already.
  bool wake_with(std::function<void()> wake);
  void wake_done();

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mu_;
  std::function<void()> wake_;
};

// The cancel of the work the calling thread does now; null when none.
WaitCancel* current_wait_cancel();

// Makes `cancel` the calling thread's for its lifetime.
class WaitCancelScope {
 public:
  explicit WaitCancelScope(WaitCancel* cancel);
  ~WaitCancelScope();
  WaitCancelScope(const WaitCancelScope&) = delete;
  WaitCancelScope& operator=(const WaitCancelScope&) = delete;

 private:
  WaitCancel* before_;
};

}  // namespace qs
