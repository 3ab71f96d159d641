#pragma once
// One process-wide slot holding at most one value behind its own lock: a
// hand-back place between a task and whoever picks its result up.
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

 private:
  std::mutex mu_;
  std::optional<T> value_;
};

}  // namespace qs
