#pragma once
// Work that is owed (a save that failed, a sale not yet booked) tried again
// until it lands: after a first wait, then after a wait twice the last, never
// longer than the longest, on the runtime's timers.
#include <chrono>
#include <functional>
#include <memory>

namespace qs {

struct RetryWaits {
  std::chrono::milliseconds first{1000};
  std::chrono::milliseconds longest{30'000};
};

// Keeps one wait: calls `then` once `wait` has passed. The runtime's timers
// (rt_after) unless a test gives a clock of its own, which it moves.
using RetryTimer = std::function<void(std::chrono::milliseconds wait, std::function<void()> then)>;

class OwedRetry {
 public:
  // `attempt` does all the work owed at the time and answers whether it
  // landed; it runs on a runtime worker (the timer's), never under this
  // object's lock, one try at a time. An exception from it is a failure.
  explicit OwedRetry(std::function<bool()> attempt, RetryWaits waits = {}, RetryTimer timer = {});

  // Some work failed and is owed: a try follows after the first wait, unless
  // one is already set. Work owed while a try runs is tried again even when
  // that try lands.
  void owe();
  // Forgets what is owed and takes these waits; a try already set then does
  // nothing (tests).
  void reset_for_tests(RetryWaits waits);

  // What the tries share: a try set finds it however long it waits.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qs
