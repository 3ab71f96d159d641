#pragma once
// A counting semaphore whose waiters are served in the order they came: a
// released permit goes straight to the longest waiter, so a steady stream
// of newcomers never starves an earlier one, and only that waiter is woken
// (each waits on its own condition). A waiter may give up at a deadline; it
// then leaves the queue without disturbing the others.
//
// Waking a sleeping thread can take far longer than a turn lasts on a busy
// machine, and the permit sits idle meanwhile. A semaphore made with a spin
// lets a waiter that comes among the first `spinners` in the queue first
// watch for its grant for that long, giving way to other threads as it
// watches; a grant seen then needs no wake at all. Watching costs the
// processor all the while, so a waiter watches only when its grant is
// likely within the spin: when its place in the queue times the recent wait
// per place (measured at each grant) is no longer than the spin. Those
// further back, or behind slow turns, would mostly watch in vain, taking the
// processor from the holders, and sleep at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace qs {

class WaitCancel;

class FairSemaphore {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FairSemaphore(std::size_t permits, std::chrono::microseconds spin = {}, std::size_t spinners = SIZE_MAX)
      : free_(permits), spin_(spin), spinners_(spin.count() > 0 ? spinners : 0) {}
  FairSemaphore(const FairSemaphore&) = delete;
  FairSemaphore& operator=(const FairSemaphore&) = delete;

  void acquire();
  // False when the deadline passed before a permit came, or the calling
  // thread's work was called off (runtime/wait_cancel.h); nothing is held
  // then.
  bool try_acquire_until(Clock::time_point deadline);
  // True when the permit went to a waiter (one was queued).
  bool release();
  std::size_t waiting() const;
  std::size_t available() const;
  // Times a waiter woke without having been granted a permit (a timed
  // waiter's deadline or a spurious wake-up).
  std::size_t idle_wakeups() const;
  // Times a waiter went to sleep, and times one watched for its grant
  // (for tests and benchmarks).
  std::size_t sleeps() const;
  std::size_t spins() const;

 private:
  struct Waiter {
    std::atomic<bool> granted{false};  // set under mu_; read without it while spinning
    bool asleep = false;               // under mu_: the granter must wake it
    std::size_t place = 1;             // its place in the queue when it came
    Clock::time_point since;           // when it came
    std::condition_variable cv;
    const WaitCancel* cancel = nullptr;  // the work it waits for, if that may be called off
  };
  bool acquire_by(std::optional<Clock::time_point> deadline);
  // Wakes the sleeping waiters of work called off.
  void wake_cancelled(const WaitCancel* cancel);
  // Under mu_: whether a waiter now at `place` is likely granted within the
  // spin.
  bool worth_spinning(std::size_t place) const;
  // Watches for the grant until the spin or the deadline ends.
  bool spin_for_grant(const Waiter& me, std::optional<Clock::time_point> deadline) const;

  mutable std::mutex mu_;
  std::size_t free_;
  const std::chrono::microseconds spin_;
  const std::size_t spinners_;
  std::size_t idle_wakeups_ = 0;
  std::size_t sleeps_ = 0;
  std::size_t spins_ = 0;
  // The recent wait of a granted waiter divided by its place on arrival
  // (a moving average): how long each place ahead takes to clear.
  std::chrono::nanoseconds wait_per_place_{0};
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
  ~FairPermit() { release(); }

  // Gives the permit back now (once); true when it went to a waiter.
  bool release() {
    FairSemaphore* held = std::exchange(sem_, nullptr);
    return held && held->release();
  }

 private:
  explicit FairPermit(FairSemaphore* held) : sem_(held) {}
  FairSemaphore* sem_;
};

}  // namespace qs
