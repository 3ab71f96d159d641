/*
 * Turns a run of failures into a growing wait, kept in two process-wide instances that count
 * separately.
 */
#include "backup/attempt_backoff.h"

#include <algorithm>

#include "base/clock.h"
#include "base/never_destroyed.h"

namespace qs::backup {

// Failure 5 gives 30, 6 gives 60, 9 gives 480; 10 would give 960 and is cut to 900. Capping the
// doublings at 5 keeps the shift valid for huge counts.
std::int64_t backoff_wait_seconds(std::uint64_t n) {
  if (n < 5) return 0;
  const std::uint64_t doublings = std::min<std::uint64_t>(n - 5, 5);
  return std::min<std::int64_t>(30LL << doublings, 900);
}

std::int64_t backoff_now() { return std::max<std::int64_t>(0, now_unix()); }

std::int64_t AttemptBackoff::remaining() const { return std::max<std::int64_t>(0, deadline_.load() - backoff_now()); }

void AttemptBackoff::count_failure() {
  // fetch_add returns the old count, hence the + 1.
  const std::uint64_t n = static_cast<std::uint64_t>(count_.fetch_add(1)) + 1;
  deadline_.store(backoff_now() + backoff_wait_seconds(n));
}

AttemptBackoff& wallet_pass_backoff() {
  static NeverDestroyed<AttemptBackoff> b;
  return *b;
}

AttemptBackoff& restore_secret_backoff() {
  static NeverDestroyed<AttemptBackoff> b;
  return *b;
}

std::string backoff_wait_text(std::string_view prefix, std::int64_t seconds) {
  return std::string(prefix) + std::to_string(seconds) + "초 뒤에 다시 해 주세요.";
}

}  // namespace qs::backup
