#include "recovery/words_clock.h"

#include <future>
#include <memory>

#include "base/never_destroyed.h"
#include "base/slot.h"
#include "runtime/runtime.h"

namespace qs::recovery {

namespace {

// Never destroyed: a words timer on a runtime thread may still read it as the process ends.
Slot<WordsClock>& words_clock_slot() {
  static NeverDestroyed<Slot<WordsClock>> value;
  return *value;
}

WordsClock words_clock_copy() { return words_clock_slot().get().value_or(WordsClock()); }

}  // namespace

void set_words_clock_for_tests(WordsClock clock) { words_clock_slot().put(std::move(clock)); }

std::chrono::steady_clock::time_point words_now() {
  WordsClock c = words_clock_copy();
  return c.now ? c.now() : std::chrono::steady_clock::now();
}

void words_sleep(std::chrono::milliseconds d) {
  WordsClock c = words_clock_copy();
  if (c.sleep) {
    c.sleep(d);
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> waited = done->get_future();
  rt_after(d, [done] { done->set_value(); });
  waited.wait();
}

}  // namespace qs::recovery
