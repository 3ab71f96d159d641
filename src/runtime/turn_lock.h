#pragma once
// A lock taken in turn: holders get it in the order they asked for it, and a
// task that has to wait holds no runtime worker meanwhile — the rest of its
// work is queued and runs on a worker once its turn comes. Not reentrant:
// never take it twice in one flow.
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace qs {

class TurnLock;

// Holds a TurnLock until it goes or is released; the next in line gets it.
class TurnHold {
 public:
  TurnHold() = default;
  TurnHold(TurnHold&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
  TurnHold& operator=(TurnHold&&) = delete;
  TurnHold(const TurnHold&) = delete;
  TurnHold& operator=(const TurnHold&) = delete;
  ~TurnHold() { release(); }

  void release() noexcept;
  bool held() const noexcept { return lock_ != nullptr; }

 private:
  friend class TurnLock;
  explicit TurnHold(TurnLock* lock) noexcept : lock_(lock) {}
  TurnLock* lock_ = nullptr;
};

class TurnLock {
 public:
  TurnLock() = default;
  TurnLock(const TurnLock&) = delete;
  TurnLock& operator=(const TurnLock&) = delete;

  // Waits on this thread for the lock; for code outside the runtime's workers.
  TurnHold wait_for_turn();
  // Runs `step` holding the lock: on this thread at once when it is free,
  // else later on a runtime worker, when its turn comes; never waits. An
  // exception from a step run at once goes on to the caller after the lock
  // was handed on; a step run later must not throw.
  void when_free(std::function<void(TurnHold)> step);
  bool is_free();

 private:
  friend class TurnHold;
  // The holder is done: the next in line gets the lock, which stays taken in
  // between, or it becomes free.
  void hand_on() noexcept;

  std::mutex mu_;
  bool held_ = false;
  std::deque<std::function<void()>> waiting_;
};

}  // namespace qs
