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
  cv_.wait(lock, [&] { return me.granted; });
}

bool FairSemaphore::try_acquire_until(Clock::time_point deadline) {
  std::unique_lock lock(mu_);
  if (free_ > 0 && queue_.empty()) {
    --free_;
    return true;
  }
  Waiter me;
  queue_.push_back(&me);
  if (cv_.wait_until(lock, deadline, [&] { return me.granted; })) return true;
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
  // The permit goes straight to the longest waiter.
  queue_.front()->granted = true;
  queue_.pop_front();
  cv_.notify_all();
}

std::size_t FairSemaphore::waiting() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

std::size_t FairSemaphore::available() const {
  std::lock_guard lock(mu_);
  return free_;
}

}  // namespace qs
