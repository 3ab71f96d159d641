#include "runtime/owed_retry.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "base/log.h"
#include "runtime/runtime.h"

namespace qs {

struct OwedRetry::State {
  std::function<bool()> attempt;
  RetryTimer timer;
  std::mutex mu;
  // Under mu.
  RetryWaits waits;
  std::chrono::milliseconds wait{};  // the wait of the try set now
  uint64_t owed = 0;                 // owe() calls so far
  uint64_t paid = 0;                 // those a landed try has done
  uint64_t round = 0;                // a reset starts a new one; a try of an older one stops
  bool set = false;                  // a try is set or running
};

namespace {

using State = std::shared_ptr<OwedRetry::State>;

void run_try(const State& s, uint64_t round);

void set_try(const State& s, std::chrono::milliseconds wait, uint64_t round) {
  s->timer(wait, [s, round] { run_try(s, round); });
}

bool try_landed(OwedRetry::State& s) {
  try {
    return s.attempt();
  } catch (const std::exception& e) {
    log_line("runtime", std::string("owed work failed: ") + e.what());
  } catch (...) {
    log_line("runtime", "owed work failed: unknown exception");
  }
  return false;
}

void run_try(const State& s, uint64_t round) {
  uint64_t owed_before = 0;
  {
    std::lock_guard lock(s->mu);
    if (round != s->round) return;
    owed_before = s->owed;
  }
  const bool landed = try_landed(*s);
  std::chrono::milliseconds next{};
  {
    std::lock_guard lock(s->mu);
    if (round != s->round) return;
    if (landed) {
      s->paid = owed_before;
      if (s->paid == s->owed) {
        s->set = false;
        return;
      }
      // Owed while the try ran: tried again as new work is.
      s->wait = s->waits.first;
    } else {
      s->wait = std::min(s->wait * 2, s->waits.longest);
    }
    next = s->wait;
  }
  set_try(s, next, round);
}

}  // namespace

OwedRetry::OwedRetry(std::function<bool()> attempt, RetryWaits waits, RetryTimer timer)
    : state_(std::make_shared<State>()) {
  state_->attempt = std::move(attempt);
  state_->waits = waits;
  state_->timer = timer ? std::move(timer) : RetryTimer([](std::chrono::milliseconds wait, std::function<void()> then) {
    (void)rt_after(wait, std::move(then));
  });
}

void OwedRetry::owe() {
  std::chrono::milliseconds wait{};
  uint64_t round = 0;
  {
    std::lock_guard lock(state_->mu);
    ++state_->owed;
    if (state_->set) return;
    state_->set = true;
    state_->wait = wait = state_->waits.first;
    round = state_->round;
  }
  set_try(state_, wait, round);
}

void OwedRetry::reset_for_tests(RetryWaits waits) {
  std::lock_guard lock(state_->mu);
  ++state_->round;
  state_->waits = waits;
  state_->paid = state_->owed;
  state_->set = false;
}

}  // namespace qs
