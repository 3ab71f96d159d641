#pragma once
// One process-wide slot holding at most one value behind its own lock: a
// hand-back place between a task and whoever picks its result up, or a
// value of the process that several threads set, read and clear.
#include <mutex>
#include <optional>
#include <utility>

namespace qs {

template <class T>
class Slot {
 public:
  // Stores the value, dropping the one that was there.
  void put(T value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }
  std::optional<T> take() {
    std::lock_guard lock(mu_);
    std::optional<T> out = std::move(value_);
    value_.reset();
    return out;
  }
  // A copy of the value, leaving it in place.
  std::optional<T> get() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  bool holds() const {
    std::lock_guard lock(mu_);
    return value_.has_value();
  }
  void clear() {
    std::lock_guard lock(mu_);
    value_.reset();
  }
  // Runs f(std::optional<T>&) under the lock: a look and a change that no
  // other thread may come between.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mu_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::mutex mu_;
  std::optional<T> value_;
};

}  // namespace qs
