#pragma once
// The pairing's one time source: the wall clock its records and messages
// carry, the interval of its tick and the waits of a relay's back-off. A
// test puts a source of its own in place and all three follow it, so that
// minutes of back-off pass at once.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace qs::pairing {

class PairingTime {
 public:
  virtual ~PairingTime() = default;
  // Unix milliseconds, 0 before the epoch.
  virtual int64_t now_ms() = 0;
  // A clock that never goes back, in milliseconds, for the waits.
  virtual int64_t steady_ms() = 0;
  // Waits on `cv` (its mutex held by `lock`) until notified or until
  // steady_ms() reaches `deadline`; true once the deadline has passed.
  virtual bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t deadline) = 0;
  // Runs `fn` once `delay` has passed, off the caller's thread.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

// The source in force; callers hold it while they use it.
std::shared_ptr<PairingTime> pairing_time();

// Unix milliseconds of the pairing's time source, 0 before the epoch.
int64_t pairing_now_ms();

// Puts `time` in place of the program's clock (nothing: back to it).
void set_pairing_time_for_tests(std::shared_ptr<PairingTime> time);

}  // namespace qs::pairing
