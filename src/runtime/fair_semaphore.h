#pragma once
// A counting semaphore whose waiters are served in the order they came: a
// released permit goes straight to the longest waiter, so a steady stream
// of newcomers never starves an earlier one, and only that waiter is woken
// (each waits on its own condition). A waiter may give up at a deadline; it
// then leaves the queue without disturbing the others.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace qs {

class FairSemaphore {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FairSemaphore(std::size_t permits) : free_(permits) {}
  FairSemaphore(const FairSemaphore&) = delete;
  FairSemaphore& operator=(const FairSemaphore&) = delete;

  void acquire();
  // False when the deadline passed before a permit came; nothing is held then.
  bool try_acquire_until(Clock::time_point deadline);
  void release();
  std::size_t waiting() const;
  std::size_t available() const;
  // Times a waiter woke without having been granted a permit (a timed
  // waiter's deadline or a spurious wake-up).
  std::size_t idle_wakeups() const;

 private:
  struct Waiter {
    bool granted = false;
    std::condition_variable cv;
  };
  mutable std::mutex mu_;
  std::size_t free_;
  std::size_t idle_wakeups_ = 0;
  std::deque<Waiter*> queue_;
};

// One permit, given back when it goes out of scope.
class FairPermit {
 public:
  explicit FairPermit(FairSemaphore& sem) : sem_(&sem) { sem.acquire(); }
  // Nothing when the deadline passed first.
  static std::optional<FairPermit> acquire_until(FairSemaphore& sem, FairSemaphore::Clock::time_point deadline) {
    if (!sem.try_acquire_until(deadline)) return std::nullopt;
    return FairPermit(&sem);
  }
  FairPermit(FairPermit&& o) noexcept : sem_(o.sem_) { o.sem_ = nullptr; }
  FairPermit& operator=(FairPermit&& o) noexcept {
    if (this != &o) {
      if (sem_) sem_->release();
      sem_ = o.sem_;
      o.sem_ = nullptr;
    }
    return *this;
  }
  FairPermit(const FairPermit&) = delete;
  FairPermit& operator=(const FairPermit&) = delete;
  ~FairPermit() {
    if (sem_) sem_->release();
  }

 private:
  explicit FairPermit(FairSemaphore* held) : sem_(held) {}
  FairSemaphore* sem_;
};

}  // namespace qs
