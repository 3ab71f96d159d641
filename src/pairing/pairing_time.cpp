/*
 * Supplies the pairing's time from one shared slot: the program's own clock, made on first
 * request, until a test puts another source there. The slot's mutex covers only the exchange of
 * the pointer; callers then hold a shared pointer of their own, so a source replaced meanwhile
 * lives on until its last user lets go.
 */
#include "pairing/pairing_time.h"

#include <algorithm>

#include "base/clock.h"
#include "base/never_destroyed.h"
#include "runtime/runtime.h"

namespace qs::pairing {

namespace {

class ProgramTime final : public PairingTime {
 public:
  int64_t now_ms() override { return std::max<int64_t>(0, now_unix_ms()); }
  int64_t steady_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t deadline) override {
    // The deadline counts milliseconds from the steady clock's own epoch, as steady_ms() does, so
    // the number turns straight back into a time point.
    const std::chrono::steady_clock::time_point at{std::chrono::milliseconds(deadline)};
    // False also covers a spurious wake-up, so callers test their own condition again.
    return cv.wait_until(lock, at) == std::cv_status::timeout;
  }
  void after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    (void)rt_after(delay, std::move(fn));
  }
};

struct TimeSlot {
  std::mutex mu;
  std::shared_ptr<PairingTime> time;
};
// Never destroyed: a tick or a relay's back-off still under way as the
// process ends asks for the time.
TimeSlot& time_slot() {
  static NeverDestroyed<TimeSlot> slot;
  return *slot;
}

}  // namespace

std::shared_ptr<PairingTime> pairing_time() {
  TimeSlot& slot = time_slot();
  std::lock_guard lock(slot.mu);
  if (!slot.time) slot.time = std::make_shared<ProgramTime>();
  return slot.time;
}

int64_t pairing_now_ms() { return pairing_time()->now_ms(); }

void set_pairing_time_for_tests(std::shared_ptr<PairingTime> time) {
  TimeSlot& slot = time_slot();
  std::lock_guard lock(slot.mu);
  // After a null here, the next pairing_time() makes a new ProgramTime.
  slot.time = std::move(time);
}

}  // namespace qs::pairing
