#include "runtime/fair_semaphore.h"

#include <algorithm>

namespace qs {

void FairSemaphore::acquire() {
  std::unique_lock lock(mu_);
  if (free_ > 0 && queue_.empty()) {
    --free_;
    return;
  }
  Waiter me;
  queue_.push_back(&me);
  for (;;) {
    me.cv.wait(lock);
    if (me.granted) return;
    ++idle_wakeups_;
  }
}

bool FairSemaphore::try_acquire_until(Clock::time_point deadline) {
  std::unique_lock lock(mu_);
  if (free_ > 0 && queue_.empty()) {
    --free_;
    return true;
  }
  Waiter me;
  queue_.push_back(&me);
  for (;;) {
    const bool timed_out = me.cv.wait_until(lock, deadline) == std::cv_status::timeout;
    if (me.granted) return true;
    ++idle_wakeups_;
    if (timed_out) break;
  }
  // Still queued (a grant would have set the flag under this lock): leave.
  queue_.erase(std::find(queue_.begin(), queue_.end(), &me));
  return false;
}

void FairSemaphore::release() {
  std::lock_guard lock(mu_);
  if (queue_.empty()) {
    ++free_;
    return;
  }
  // The permit goes straight to the longest waiter, and only it wakes.
  Waiter* next = queue_.front();
  queue_.pop_front();
  next->granted = true;
  next->cv.notify_one();
}

std::size_t FairSemaphore::waiting() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

std::size_t FairSemaphore::idle_wakeups() const {
  std::lock_guard lock(mu_);
  return idle_wakeups_;
}

std::size_t FairSemaphore::available() const {
  std::lock_guard lock(mu_);
  return free_;
}

}  // namespace qs
