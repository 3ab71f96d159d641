#pragma once
// Many callers at once, as many phones asking the shop together.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace qs::test {

struct ParallelRun {
  int succeeded = 0;  // calls that returned true
  int64_t seconds = 0;  // the whole run, whole seconds
};

// `each` calls of `one` on each of `callers` threads, all started together.
inline ParallelRun run_in_parallel(int callers, int each, const std::function<bool()>& one) {
  const auto started = std::chrono::steady_clock::now();
  std::atomic<int> succeeded{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < callers; ++c)
    threads.emplace_back([&] {
      for (int i = 0; i < each; ++i)
        if (one()) ++succeeded;
    });
  for (auto& t : threads) t.join();
  const auto took = std::chrono::steady_clock::now() - started;
  return {succeeded.load(), std::chrono::duration_cast<std::chrono::seconds>(took).count()};
}

}  // namespace qs::test
