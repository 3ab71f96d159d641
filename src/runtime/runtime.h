#pragma once
// The process-wide task runtime.
//
// Tasks are plain callables that may block (file, process and network I/O);
// a C++ exception escaping a task plays the part of a panic and is logged.
// Detached tasks run on the worker pool, blocking jobs on the blocking pool.
// Both pools start a thread whenever a new task would find none idle (up to
// a high bound), so tasks stuck on slow peers never hold up later ones.
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <type_traits>
#include <memory>
#include <string>

#include "base/inline_function.h"

namespace qs {

// A task as the pools queue it: a closure as large as a command's invoke
// with its entry's handles is kept in the queue itself, so that starting
// one allocates nothing and its worker frees nothing of the poster's.
using RtTask = InlineFunction<void(), 232>;

// Starts a detached task on the worker pool.
void rt_spawn(RtTask&& task);

// Starts a job on the blocking pool; the future carries its outcome.
std::future<void> rt_spawn_blocking(std::function<void()> job);

// Runs `fn` after `delay` on the worker pool. The handle cancels it.
struct TimerHandle {
  std::shared_ptr<void> state;
  void cancel();
};
TimerHandle rt_after(std::chrono::milliseconds delay, std::function<void()> fn);

// True on a runtime worker or blocking-pool thread.
bool rt_in_runtime();

// Waits up to `limit` until no task or blocking job is queued or running;
// false when some still were. A test whose work left jobs behind (one given
// up on by a time limit) waits here, so that none of them outlives it.
bool rt_wait_idle_for_tests(std::chrono::milliseconds limit);

// Ends the process with `code` while the runtime's threads may still run
// jobs that use static objects: the standard streams are flushed and the
// end is quick_exit's, which destroys none of them. In a build with
// LeakSanitizer its leak check runs first, as quick_exit skips the one it
// makes at exit.
[[noreturn]] void rt_end_process(int code);

// Where a job handed to rt_run_blocking may run.
enum class BlockingJob {
  // On the waiting caller when that is a runtime thread, else on the
  // blocking pool.
  may_run_here,
  // Only on a thread of the blocking pool, never on the caller's.
  pool_only,
};

namespace detail {
void rt_run_blocking_impl(const std::function<void()>& fn, BlockingJob where);
}

// Runs fn on the blocking pool and waits for its output: handlers running
// on a runtime worker hand their file and node work over this way. An
// exception from fn goes on to the caller. A caller that is itself a
// runtime thread runs the job itself: it would only wait meanwhile, and on a
// full processor a pool thread woken for the job waits milliseconds for a
// core. Any other caller (the event loop, a thread of its own) never runs
// the job, nor does anyone a `pool_only` one.
template <class F>
auto rt_run_blocking(F&& fn, BlockingJob where = BlockingJob::may_run_here) -> std::invoke_result_t<F&> {
  using T = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<T>) {
    detail::rt_run_blocking_impl([&] { fn(); }, where);
  } else {
    std::optional<T> out;
    detail::rt_run_blocking_impl([&] { out.emplace(fn()); }, where);
    return std::move(*out);
  }
}

}  // namespace qs
