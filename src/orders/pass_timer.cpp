#include "orders/pass_timer.h"

#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

#include "base/log.h"
#include "base/never_destroyed.h"
#include "orders/order_book.h"
#include "orders/order_progress.h"
#include "runtime/runtime.h"
#include "shop_server/server_start.h"

namespace qs::orders {

using shop_server::ServerState;

namespace {

// A try each second: the throttle counts whole seconds, so a pass comes
// within a second of its turn.
constexpr std::chrono::milliseconds kTick{1000};

struct PassTimer {
  std::mutex mu;
  bool running = false;
  uint64_t generation = 0;  // a later start ends the ticks of an earlier one
  const void* book = nullptr;
  uint64_t server_run = 0;
  std::chrono::milliseconds tick = kTick;
};

// Never destroyed: a tick may still read it as the process ends.
PassTimer& pass_timer() {
  static NeverDestroyed<PassTimer> value;
  return *value;
}

// Under the timer's lock: whether the ticks of `generation` go on, the
// timer marked stopped when they do not.
bool ticks_go_on(PassTimer& t, const ServerState& state, uint64_t generation) {
  if (generation != t.generation) return false;
  if (shop_server::server_running() && shop_server::server_run() == t.server_run &&
      order_book(state).anything_awaiting())
    return true;
  t.running = false;
  return false;
}

void pass_tick(const ServerState& state, uint64_t generation) {
  PassTimer& t = pass_timer();
  {
    std::lock_guard lock(t.mu);
    if (!ticks_go_on(t, state, generation)) return;
  }
  try {
    (void)payment_pass(state);
  } catch (const std::exception& e) {
    log_line("phone", std::string("결제 확인 실패: ") + e.what());
  }
  std::lock_guard lock(t.mu);
  if (!ticks_go_on(t, state, generation)) return;
  // The tick owns its copy of the state: its handles, not the caller's.
  (void)rt_after(t.tick, [state, generation] { pass_tick(state, generation); });
}

}  // namespace

void keep_payment_pass(const ServerState& state) {
  if (!shop_server::server_running() || !order_book(state).anything_awaiting()) return;
  PassTimer& t = pass_timer();
  std::lock_guard lock(t.mu);
  const uint64_t run = shop_server::server_run();
  if (t.running && t.book == state.orders.get() && t.server_run == run) return;
  t.running = true;
  t.book = state.orders.get();
  t.server_run = run;
  (void)rt_after(t.tick, [state, generation = ++t.generation] { pass_tick(state, generation); });
}

void set_payment_pass_tick_for_tests(std::chrono::milliseconds tick) {
  PassTimer& t = pass_timer();
  std::lock_guard lock(t.mu);
  t.tick = tick;
}

bool payment_pass_timer_running_for_tests() {
  PassTimer& t = pass_timer();
  std::lock_guard lock(t.mu);
  return t.running;
}

}  // namespace qs::orders
