#pragma once
// Work that must finish within a limit: it runs on the blocking pool and
// keeps its own state, so a late finish lands nowhere and holds nothing of
// the caller's.
#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "runtime/runtime.h"

namespace qs::assistant {

// The work's outcome, or nothing when the limit passed first.
template <class F>
auto run_within(std::chrono::milliseconds limit, F work) -> std::optional<decltype(work())> {
  using T = decltype(work());
  auto out = std::make_shared<std::optional<T>>();
  std::future<void> done = rt_spawn_blocking([out, work = std::move(work)]() mutable { out->emplace(work()); });
  if (done.wait_for(limit) != std::future_status::ready) return std::nullopt;
  done.get();
  return std::move(*out);
}

}  // namespace qs::assistant
