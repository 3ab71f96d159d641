// The application lock on its hot paths: the switch itself and the gate's
// check before a command, alone and from 8 threads at once. The lock's file
// is loaded once before timing; nothing here allocates or touches the disk.
// Contender in the same run: a shared atomic flag read through a call the
// compiler cannot inline, the least a check from many threads can cost.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "commands/gate.h"
#include "home/app_lock.h"
#include "keystore/app_lock.h"
#include "ratio_reporter.h"
#include "scratch_folder.h"

// Allocations made by this thread, to show the hot paths make none. The
// replacements pair malloc with free; GCC cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
thread_local std::size_t t_allocations = 0;

void* operator new(std::size_t n) {
  ++t_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A data home of its own with no lock file: unlocked, the common case.
// Done before any benchmark starts, so no thread ever sees the first load.
const bool g_home_ready = [] {
  ::setenv("QUORN_DOROD_HOME", qs_bench::scratch_folder("qs-bench-applock").c_str(), 1);
  qs::set_app_lock_probe(&qs::keystore::app_lock_is_locked);
  return !qs::keystore::app_lock_is_locked();
}();

void BM_AppLockIsLocked(benchmark::State& state) {
  if (!g_home_ready) state.SkipWithError("locked");
  const std::size_t before = t_allocations;
  for (auto _ : state) benchmark::DoNotOptimize(qs::keystore::app_lock_is_locked());
  state.counters["allocations"] = static_cast<double>(t_allocations - before);
}
BENCHMARK(BM_AppLockIsLocked)->Threads(1)->Threads(8)->UseRealTime();

// What the gate does for a command not marked for the locked state: the
// window checks, then the probe through the home floor.
void BM_GateLockCheck(benchmark::State& state) {
  if (!g_home_ready) state.SkipWithError("locked");
  static const std::function<bool()> locked = qs::app_lock_is_locked;
  const std::size_t before = t_allocations;
  for (auto _ : state) benchmark::DoNotOptimize(qs::gate_refusal("main", "lock_secret_get", 0, locked));
  state.counters["allocations"] = static_cast<double>(t_allocations - before);
}
BENCHMARK(BM_GateLockCheck)->Threads(1)->Threads(8)->UseRealTime();

std::atomic<bool> g_flag{false};
[[gnu::noinline]] bool flag_is_set() { return g_flag.load(std::memory_order_acquire); }

void BM_AtomicFlagRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(flag_is_set());
}
BENCHMARK(BM_AtomicFlagRead)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::vector<qs_bench::Ratio> ratios;
  for (const char* threads : {"threads:1", "threads:8"})
    for (const char* ours : {"BM_AppLockIsLocked", "BM_GateLockCheck"})
      ratios.push_back({std::string(ours) + "/real_time/" + threads,
                        std::string("BM_AtomicFlagRead/real_time/") + threads, "(over a bare atomic flag read)"});
  return qs_bench::run_with_ratios(argc, argv, std::move(ratios));
}
