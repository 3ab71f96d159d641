#pragma once
// Waits after wrong secrets: a counter of failures in a row and a deadline
// before which no further attempt is made. Failures 1 to 4 cost nothing;
// from the fifth on the wait is 30 s doubling up to 900 s. Process-wide,
// never stored; time comes from the program's clock (base/clock.h).
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace qs::backup {

// Seconds to wait after the n-th failure in a row.
std::int64_t backoff_wait_seconds(std::uint64_t n);

// The current Unix seconds, 0 before 1970.
std::int64_t backoff_now();

class AttemptBackoff {
 public:
  // Seconds left of a running wait (0 when none).
  std::int64_t remaining() const;
  // Counts one failure and sets the deadline by its wait.
  void count_failure();
  // A right secret: the counter only; a deadline already past stays.
  void clear_count() { count_.store(0); }
  // Counter and deadline.
  void reset() {
    count_.store(0);
    deadline_.store(0);
  }
  std::uint32_t failures() const { return count_.load(); }

 private:
  std::atomic<std::uint32_t> count_{0};
  std::atomic<std::int64_t> deadline_{0};
};

// Wrong wallet passphrases (the passphrase check and the dropped-file
// restore share it).
AttemptBackoff& wallet_pass_backoff();
// Failed opens of a dropped backup file (wrong key or password).
AttemptBackoff& restore_secret_backoff();

// "<prefix><seconds>초 뒤에 다시 해 주세요."
std::string backoff_wait_text(std::string_view prefix, std::int64_t seconds);

}  // namespace qs::backup
