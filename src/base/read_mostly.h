#pragma once
// A process-wide value set seldom and read on every request: each thread
// reads a copy of its own, taken again only after the value changed, so
// that threads reading it at once share no lock and write no memory they
// share. Slot (base/slot.h) is the form for values taken and handed back.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace qs {

// Every change of any ReadMostly value takes the next of these, so that a
// version names one state of one value even where a value gone is followed
// by another at its address.
inline std::atomic<uint64_t> g_read_mostly_versions{0};

template <class T>
class ReadMostly {
 public:
  void put(T value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
    version_.store(++g_read_mostly_versions, std::memory_order_release);
  }
  void clear() {
    std::lock_guard lock(mu_);
    value_.reset();
    version_.store(++g_read_mostly_versions, std::memory_order_release);
  }
  // This thread's copy of the value, good until this thread asks again.
  const std::optional<T>& get() const {
    struct Copy {
      const ReadMostly* owner;
      uint64_t version;
      std::optional<T> value;
    };
    // A deque: a copy handed out stays where it is while others are added.
    thread_local std::deque<Copy> copies;
    auto it = std::find_if(copies.begin(), copies.end(), [this](const Copy& c) { return c.owner == this; });
    if (it == copies.end()) it = copies.insert(copies.end(), Copy{this, 0, std::nullopt});
    if (it->version != version_.load(std::memory_order_acquire)) {
      std::lock_guard lock(mu_);
      it->value = value_;
      it->version = version_.load(std::memory_order_relaxed);
    }
    return it->value;
  }

 private:
  mutable std::mutex mu_;
  std::optional<T> value_;
  std::atomic<uint64_t> version_{++g_read_mostly_versions};
};

}  // namespace qs
