#include "runtime/turn_lock.h"

#include <condition_variable>
#include <exception>
#include <string>

#include "base/log.h"
#include "runtime/runtime.h"

namespace qs {

void TurnHold::release() noexcept {
  if (TurnLock* lock = std::exchange(lock_, nullptr)) lock->hand_on();
}

void TurnLock::hand_on() noexcept {
  std::function<void()> next;
  {
    std::lock_guard lock(mu_);
    if (waiting_.empty()) {
      held_ = false;
      return;
    }
    next = std::move(waiting_.front());
    waiting_.pop_front();
  }
  try {
    next();
  } catch (const std::exception& e) {
    // The next holder's grant could not be delivered; it keeps the lock, so
    // say why rather than let a release end the process.
    log_line("runtime", std::string("turn lock hand-over failed: ") + e.what());
  }
}

TurnHold TurnLock::wait_for_turn() {
  std::unique_lock lock(mu_);
  if (!held_) {
    held_ = true;
    return TurnHold(this);
  }
  bool granted = false;
  std::condition_variable turn;
  // The grant notifies under the lock's mutex, so this frame outlives it.
  waiting_.push_back([&] {
    std::lock_guard g(mu_);
    granted = true;
    turn.notify_one();
  });
  turn.wait(lock, [&] { return granted; });
  return TurnHold(this);
}

void TurnLock::when_free(std::function<void(TurnHold)> step) {
  {
    std::lock_guard lock(mu_);
    if (held_) {
      waiting_.push_back([this, step = std::move(step)] {
        rt_spawn([this, step] { step(TurnHold(this)); });
      });
      return;
    }
    held_ = true;
  }
  step(TurnHold(this));
}

bool TurnLock::is_free() {
  std::lock_guard lock(mu_);
  return !held_;
}

}  // namespace qs
