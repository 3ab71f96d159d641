#include "runtime/fair_semaphore.h"

#include <algorithm>
#include <thread>

#include "runtime/wait_cancel.h"

namespace qs {

bool FairSemaphore::spin_for_grant(const Waiter& me, std::optional<Clock::time_point> deadline) const {
  auto until = Clock::now() + spin_;
  if (deadline) until = std::min(until, *deadline);
  for (;;) {
    if (me.granted.load(std::memory_order_acquire)) return true;
    if (Clock::now() >= until) return false;
    // The holders run meanwhile: on a full machine they may need this
    // processor to finish their turn.
    std::this_thread::yield();
  }
}

bool FairSemaphore::worth_spinning(std::size_t place) const {
  return place <= spinners_ && wait_per_place_ * static_cast<std::int64_t>(place) <= spin_;
}

bool FairSemaphore::acquire_by(std::optional<Clock::time_point> deadline) {
  // Only a wait that may fail can be called off; its wake is taken back
  // after the lock is let go, so a cancel never waits on this lock while
  // holding its own the other way round.
  WaitCancel* const cancel = deadline ? current_wait_cancel() : nullptr;
  struct WakeTaken {
    WaitCancel* cancel;
    ~WakeTaken() {
      if (cancel) cancel->wake_done();
    }
  } wake_taken{nullptr};
  if (cancel) {
    if (!cancel->wake_with([this, cancel] { wake_cancelled(cancel); })) return false;
    wake_taken.cancel = cancel;
  }
  std::unique_lock lock(mu_);
  if (free_ > 0 && queue_.empty()) {
    --free_;
    return true;
  }
  Waiter me;
  me.cancel = cancel;
  queue_.push_back(&me);
  me.place = queue_.size();
  if (spinners_ > 0) me.since = Clock::now();
  if (worth_spinning(me.place)) {
    ++spins_;
    lock.unlock();
    // A grant seen here was made under the lock, after which the granter
    // no longer touches `me`.
    if (spin_for_grant(me, deadline)) return true;
    lock.lock();
  }
  if (me.granted.load(std::memory_order_relaxed)) return true;
  if ((deadline && Clock::now() >= *deadline) || (cancel && cancel->cancelled())) {
    queue_.erase(std::find(queue_.begin(), queue_.end(), &me));
    return false;
  }
  me.asleep = true;
  ++sleeps_;
  for (;;) {
    bool timed_out = false;
    if (deadline)
      timed_out = me.cv.wait_until(lock, *deadline) == std::cv_status::timeout;
    else
      me.cv.wait(lock);
    if (me.granted.load(std::memory_order_relaxed)) return true;
    ++idle_wakeups_;
    if (timed_out || (cancel && cancel->cancelled())) break;
  }
  // Still queued (a grant would have set the flag under this lock): leave.
  queue_.erase(std::find(queue_.begin(), queue_.end(), &me));
  return false;
}

void FairSemaphore::wake_cancelled(const WaitCancel* cancel) {
  std::lock_guard lock(mu_);
  for (Waiter* w : queue_)
    if (w->cancel == cancel && w->asleep) w->cv.notify_one();
}

void FairSemaphore::acquire() { acquire_by(std::nullopt); }

bool FairSemaphore::try_acquire_until(Clock::time_point deadline) { return acquire_by(deadline); }

bool FairSemaphore::release() {
  std::lock_guard lock(mu_);
  if (queue_.empty()) {
    ++free_;
    return false;
  }
  // The permit goes straight to the longest waiter, and only it wakes. A
  // waiter still spinning may be gone the moment it sees the grant, so
  // whether to wake it is read first.
  Waiter* next = queue_.front();
  queue_.pop_front();
  if (spinners_ > 0) {
    // An eighth of each new measure: a few slow turns do not stop the
    // watching at once, a lasting change soon does.
    const auto per_place = (Clock::now() - next->since) / static_cast<std::int64_t>(next->place);
    wait_per_place_ += (per_place - wait_per_place_) / 8;
  }
  const bool wake = next->asleep;
  next->granted.store(true, std::memory_order_release);
  if (wake) next->cv.notify_one();
  return true;
}

std::size_t FairSemaphore::waiting() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

std::size_t FairSemaphore::idle_wakeups() const {
  std::lock_guard lock(mu_);
  return idle_wakeups_;
}

std::size_t FairSemaphore::sleeps() const {
  std::lock_guard lock(mu_);
  return sleeps_;
}

std::size_t FairSemaphore::spins() const {
  std::lock_guard lock(mu_);
  return spins_;
}

std::size_t FairSemaphore::available() const {
  std::lock_guard lock(mu_);
  return free_;
}

}  // namespace qs
