#pragma once
// Work started on the blocking pool whose value the starter collects later:
// a few node or provider calls made at once instead of one after another.
// Threads of their own are the runtime's to start; this is how a topic runs
// calls side by side.
#include <exception>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "runtime/runtime.h"

namespace qs {

// The future carries the work's value, or the exception it threw.
template <class F>
auto rt_spawn_value(F work) -> std::future<std::invoke_result_t<F&>> {
  using T = std::invoke_result_t<F&>;
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> out = promise->get_future();
  rt_spawn_blocking([promise, work = std::move(work)]() mutable {
    try {
      if constexpr (std::is_void_v<T>) {
        work();
        promise->set_value();
      } else {
        promise->set_value(work());
      }
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  return out;
}

}  // namespace qs
