#pragma once
// Waiting for something another thread or process brings about.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qs::test {

// Whether `done` turned true within the bound, asking every 10 ms.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds bound = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Waits up to 30 s for `done`; the test's own checks say what failed.
inline void wait_until(const std::function<bool()>& done) { (void)eventually(done); }

// Calls (handlers, producers) that wait here until let go, counted as they
// arrive.
struct HeldCalls {
  std::mutex mu;
  std::condition_variable cv;
  bool let_go = false;
  std::atomic<int> held{0};
  void hold() {
    std::unique_lock lock(mu);
    ++held;
    cv.wait(lock, [&] { return let_go; });
  }
  void release() {
    {
      std::lock_guard lock(mu);
      let_go = true;
    }
    cv.notify_all();
  }
};

}  // namespace qs::test
