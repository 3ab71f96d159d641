#pragma once
// How long a stretch of work held the thread it ran on: its whole time but
// what the kernel counts as the thread waiting for a processor (preempted on
// a busy machine). Work that says it waits on nothing (a request answered on
// a server's lane, a command answered at once from what the process keeps)
// is held to kHoldBound by it: whatever else that thread serves waits with
// it, so one that held it past the bound, asleep, blocked on a lock, a file
// or a socket, or computing, says so wrongly. The bound is no speed target.
// Where the kernel keeps no such counts nothing is measured.
#include <chrono>
#include <optional>

namespace qs {

inline constexpr auto kHoldBound = std::chrono::milliseconds(100);

class HoldWatch {
 public:
  HoldWatch();
  // How long the thread was held since the watch began, when that reached
  // kHoldBound; nothing below it or where nothing is measured.
  std::optional<std::chrono::milliseconds> held_past_bound() const;

 private:
  std::chrono::steady_clock::time_point began_;
  // What the thread had waited to run (ns) at the last look before it began.
  std::optional<long long> queued_;
};

}  // namespace qs
