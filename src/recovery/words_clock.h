#pragma once
// The clock of the words restore's waits: the polls (200 ms, 1 s, 30 s)
// and the limits they count against (90 s, 300 s, 900 s). Every sleep is a
// timer wait of the runtime; tests put a clock of their own in its place so
// that the limits pass in moments.
#include <chrono>
#include <functional>

namespace qs::recovery {

struct WordsClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// Empty members: the real clock and the runtime's timer.
void set_words_clock_for_tests(WordsClock clock);

std::chrono::steady_clock::time_point words_now();
void words_sleep(std::chrono::milliseconds d);

}  // namespace qs::recovery
