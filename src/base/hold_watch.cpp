#include "base/hold_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace qs {

namespace {

using Clock = std::chrono::steady_clock;

// What this thread has waited to run, runnable but off the processor, in
// nanoseconds.
std::optional<long long> thread_queued() {
  struct Counts {
    int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    ~Counts() {
      if (fd >= 0) ::close(fd);
    }
  };
  thread_local const Counts counts;
  if (counts.fd < 0) return std::nullopt;
  char text[96];
  const ssize_t n = ::pread(counts.fd, text, sizeof text - 1, 0);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  long long ran = 0, queued = 0;
  if (std::sscanf(text, "%lld %lld", &ran, &queued) != 2) return std::nullopt;
  return queued;
}

// The counts are read at most once in kLookEvery, not for each stretch: the
// read costs more than many a stretch. A stretch is judged against the last
// look before it began, so what the thread waited to run between that look
// and the stretch counts as the stretch's: its hold is never overstated,
// and understated by at most kLookEvery.
constexpr auto kLookEvery = std::chrono::milliseconds(5);

struct Look {
  Clock::time_point at;
  std::optional<long long> queued;
};

}  // namespace

HoldWatch::HoldWatch() : began_(Clock::now()) {
  thread_local std::optional<Look> last;
  if (!last || began_ - last->at >= kLookEvery) last = Look{began_, thread_queued()};
  queued_ = last->queued;
}

std::optional<std::chrono::milliseconds> HoldWatch::held_past_bound() const {
  const auto took = Clock::now() - began_;
  if (!queued_ || took < kHoldBound) return std::nullopt;
  const std::optional<long long> now = thread_queued();
  if (!now) return std::nullopt;
  const auto held = took - std::chrono::nanoseconds(*now - *queued_);
  if (held < kHoldBound) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(held);
}

}  // namespace qs
