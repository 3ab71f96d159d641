#pragma once
// A value worked out at most once per period however many ask for it: the
// first asker after it went stale works it out, and everyone asking
// meanwhile waits for that one result instead of working it out again.
// A failure held as a value (a Result) is kept like any other; an exception
// is not kept, and the next asker tries again.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace qs {

template <class T>
class FreshValue {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FreshValue(std::chrono::milliseconds period, std::function<Clock::time_point()> now = {})
      : period_(period), now_(std::move(now)) {}

  T get(const std::function<T()>& make) {
    std::unique_lock lock(mu_);
    for (;;) {
      if (value_ && now() - made_at_ < period_) return *value_;
      if (!making_) break;
      const uint64_t round = round_;
      done_.wait(lock, [&] { return round_ != round; });
      // A round that ended in an exception left no value: one of us tries again.
      if (value_ && value_round_ == round_) return *value_;
    }
    making_ = true;
    lock.unlock();
    std::optional<T> made;
    try {
      made.emplace(make());
    } catch (...) {
      lock.lock();
      making_ = false;
      ++round_;
      done_.notify_all();
      throw;
    }
    lock.lock();
    value_ = *made;
    made_at_ = now();
    making_ = false;
    value_round_ = ++round_;
    done_.notify_all();
    return std::move(*made);
  }

  // The next asker works the value out afresh.
  void forget() {
    std::lock_guard lock(mu_);
    value_.reset();
  }

 private:
  Clock::time_point now() const { return now_ ? now_() : Clock::now(); }

  const std::chrono::milliseconds period_;
  const std::function<Clock::time_point()> now_;
  std::mutex mu_;
  std::condition_variable done_;
  std::optional<T> value_;
  Clock::time_point made_at_{};
  bool making_ = false;
  uint64_t round_ = 0;        // finished refreshes, failed ones included
  uint64_t value_round_ = 0;  // the round that made value_
};

}  // namespace qs
