#pragma once
// The process-wide task runtime.
//
// Tasks are plain callables that may block (file, process and network I/O);
// a C++ exception escaping a task plays the part of a panic and is logged.
// Detached tasks run on the worker pool, blocking jobs on the blocking pool.
// Both pools start a thread whenever a new task would find none idle (up to
// a high bound), so tasks stuck on slow peers never hold up later ones.
// rt_block_on runs a callable to completion from any thread, including a
// runtime worker, without tying up the pool.
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <type_traits>
#include <memory>
#include <string>

namespace qs {

// Starts a detached task on the worker pool.
void rt_spawn(std::function<void()> task);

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

// Runs fn to completion and returns its output, from any thread. Outside
// the runtime the calling thread runs fn itself (an exception from fn goes
// on unchanged); on a runtime thread a fresh scoped thread runs it so the
// pool never waits on itself, and if fn throws there the caller throws
// std::runtime_error("기다리던 일이 도중에 멈췄습니다"). When that thread
// cannot be started the process stops with "failed to spawn thread".
namespace detail {
void rt_block_on_impl(const std::function<void()>& fn);
}
template <class F>
auto rt_block_on(F&& fn) -> decltype(fn()) {
  using T = decltype(fn());
  if constexpr (std::is_void_v<T>) {
    detail::rt_block_on_impl([&] { fn(); });
  } else {
    std::optional<T> out;
    detail::rt_block_on_impl([&] { out.emplace(fn()); });
    return std::move(*out);
  }
}

// Runs fn on the blocking pool and waits for its output: handlers running
// on a runtime worker hand their file and node work over this way. An
// exception from fn goes on to the caller.
template <class F>
auto rt_run_blocking(F&& fn) -> std::invoke_result_t<F&> {
  using T = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<T>) {
    rt_spawn_blocking([&] { fn(); }).get();
  } else {
    std::optional<T> out;
    rt_spawn_blocking([&] { out.emplace(fn()); }).get();
    return std::move(*out);
  }
}

}  // namespace qs
