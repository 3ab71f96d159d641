#include "runtime/runtime.h"
#include "runtime/wait_cancel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/log.h"
#include "runtime/fair_semaphore.h"
#include "support/process_threads.h"

namespace qs {
namespace {

using namespace std::chrono_literals;

// Generous bound on waits so a broken runtime fails the test instead of
// hanging it; never a speed check.
constexpr auto kDeadlock = 60s;

template <class T>
T wait(std::future<T>& f) {
  if (f.wait_for(kDeadlock) != std::future_status::ready) throw std::runtime_error("never finished");
  return f.get();
}

// Runs `body` as a detached runtime task and hands back what it returned.
template <class F>
auto on_worker(F body) -> decltype(body()) {
  using T = decltype(body());
  auto done = std::make_shared<std::promise<T>>();
  auto f = done->get_future();
  rt_spawn([done, body] {
    try {
      done->set_value(body());
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  return wait(f);
}

// A gate that many tasks block on until the test opens it.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void pass() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return open; });
  }
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

// Tasks that block on slow peers must not keep a later short task waiting.
TEST(Pools, ManyBlockedTasksDoNotStarveALaterOne) {
  constexpr int kBlocked = 96;
  // Shared with the tasks, which may still be leaving the gate after the test.
  struct State {
    Gate gate;
    std::atomic<int> started{0};
  };
  auto state = std::make_shared<State>();
  for (int i = 0; i < kBlocked; ++i)
    rt_spawn([state] {
      ++state->started;
      state->gate.pass();
    });
  // All of them block at once...
  for (int i = 0; i < 6000 && state->started.load() < kBlocked; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(state->started.load(), kBlocked);
  // ...and a short task still runs.
  auto p = std::make_shared<std::promise<void>>();
  auto f = p->get_future();
  rt_spawn([p] { p->set_value(); });
  auto status = f.wait_for(kDeadlock);
  state->gate.release();
  EXPECT_EQ(status, std::future_status::ready);
}

// Fewer tasks than idle threads, posted together right after the pool was
// busy (so an idle thread is likely watching the queue): each must find a
// thread of its own, or the ones that wait for all to start never do.
TEST(Pools, AFewTasksPostedTogetherEachGetAThread) {
  constexpr int kTogether = 3;
  for (int round = 0; round < 20; ++round) {
    struct State {
      Gate all_in;
      std::mutex mu;
      int started = 0;
    };
    auto state = std::make_shared<State>();
    std::vector<std::future<void>> done;
    for (int i = 0; i < kTogether; ++i) {
      auto p = std::make_shared<std::promise<void>>();
      done.push_back(p->get_future());
      rt_spawn([state, p] {
        {
          std::lock_guard lock(state->mu);
          if (++state->started == kTogether) state->all_in.release();
        }
        state->all_in.pass();
        p->set_value();
      });
    }
    for (auto& f : done) ASSERT_EQ(f.wait_for(kDeadlock), std::future_status::ready) << "round " << round;
  }
}

// Round trips from several threads at once, plain ones and runtime ones, so
// that posts meet threads going to sleep and waking in every order: each
// task wakes a thread of its own or is taken by one still awake, and none
// is left in the queue.
TEST(Pools, RoundTripsFromManyThreadsAllComeBack) {
  constexpr int kCallers = 6;
  constexpr int kTrips = 400;
  std::atomic<int> lost{0};
  const auto trips = [&lost] {
    for (int i = 0; i < kTrips; ++i) {
      auto p = std::make_shared<std::promise<int>>();
      auto f = p->get_future();
      rt_spawn([p, i] { p->set_value(i); });
      if (f.wait_for(20s) != std::future_status::ready || f.get() != i) {
        ++lost;
        return;
      }
    }
  };
  std::vector<std::thread> plain;
  std::vector<std::future<void>> inside;
  for (int c = 0; c < kCallers / 2; ++c) {
    plain.emplace_back(trips);
    inside.push_back(rt_spawn_blocking(trips));
  }
  for (auto& t : plain) t.join();
  for (auto& f : inside) wait(f);
  EXPECT_EQ(lost.load(), 0);
}

using test::process_threads;

// Threads that sat idle leave, those that stay keep their place in line, and
// the pool grows again afterwards: every job of the next burst still runs.
TEST(Pools, JobsRunAfterIdleThreadsLeft) {
  constexpr int kBurst = 40;
  const auto burst = [] {
    Gate gate;
    std::vector<std::future<void>> jobs;
    for (int i = 0; i < kBurst; ++i) jobs.push_back(rt_spawn_blocking([&] { gate.pass(); }));
    gate.release();
    for (auto& j : jobs) wait(j);
  };
  burst();
  const int grown = process_threads();
  ASSERT_GT(grown, kBurst);
  // The blocking pool's threads leave after ten idle seconds.
  const auto deadline = std::chrono::steady_clock::now() + 25s;
  while (process_threads() > grown - kBurst / 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_LE(process_threads(), grown - kBurst / 2);
  burst();
  EXPECT_EQ(on_worker([] { return rt_run_blocking([] { return 4; }, BlockingJob::pool_only); }), 4);
}

TEST(Pools, ManyBlockedJobsDoNotStarveALaterJob) {
  constexpr int kBlocked = 48;
  Gate gate;
  std::vector<std::future<void>> blocked;
  for (int i = 0; i < kBlocked; ++i) blocked.push_back(rt_spawn_blocking([&] { gate.pass(); }));
  auto later = rt_spawn_blocking([] {});
  auto status = later.wait_for(kDeadlock);
  gate.release();
  for (auto& b : blocked) wait(b);
  EXPECT_EQ(status, std::future_status::ready);
}

// The wait for the pools to empty: a job given up on, and the task it
// starts when it ends, are both waited for; the bound holds while one runs.
TEST(Pools, IdleWaitCoversJobsAndTheTasksTheyStart) {
  Gate gate;
  std::atomic<bool> task_done{false};
  (void)rt_spawn_blocking([&] {
    gate.pass();
    rt_spawn([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      task_done = true;
    });
  });
  EXPECT_FALSE(rt_wait_idle_for_tests(std::chrono::milliseconds(100)));
  gate.release();
  EXPECT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(30)));
  EXPECT_TRUE(task_done);
}

TEST(Pools, BlockingJobCarriesItsException) {
  auto f = rt_spawn_blocking([] { throw std::invalid_argument("bad job"); });
  EXPECT_THROW(wait(f), std::invalid_argument);
}

struct Captured {
  std::mutex mu;
  std::vector<std::string> lines;
};

void capture(const std::string& line, void* ctx) {
  auto* c = static_cast<Captured*>(ctx);
  std::lock_guard lock(c->mu);
  c->lines.push_back(line);
}

TEST(Pools, ExceptionInTaskIsLoggedAndRuntimeGoesOn) {
  Captured captured;
  set_log_capture(capture, &captured);
  rt_spawn([] { throw std::runtime_error("task blew up"); });
  rt_spawn([] { throw 17; });
  // The log lines come from the worker threads; wait for both.
  for (int i = 0; i < 6000; ++i) {
    {
      std::lock_guard lock(captured.mu);
      if (captured.lines.size() >= 2) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  set_log_capture(nullptr, nullptr);
  std::lock_guard lock(captured.mu);
  ASSERT_EQ(captured.lines.size(), 2u);
  std::string all = captured.lines[0] + "\n" + captured.lines[1];
  EXPECT_NE(all.find("[runtime] "), std::string::npos);
  EXPECT_NE(all.find("task blew up"), std::string::npos);
  EXPECT_NE(all.find("unknown exception"), std::string::npos);
  EXPECT_EQ(on_worker([] { return 1; }), 1);
}

// What a job handed to rt_run_blocking gives its caller, and which thread
// ran it.
struct BlockingOutcome {
  std::string value;
  std::string error;  // the type and text of what it threw
  bool on_caller_thread = false;
  bool in_runtime = false;
};

BlockingOutcome run_blocking_from_here(BlockingJob where, bool throws) {
  BlockingOutcome out;
  const auto caller = std::this_thread::get_id();
  try {
    out.value = *rt_run_blocking(
        [&] {
          out.on_caller_thread = std::this_thread::get_id() == caller;
          out.in_runtime = rt_in_runtime();
          if (throws) throw std::invalid_argument("bad job");
          return std::make_unique<std::string>("done");
        },
        where);
  } catch (const std::invalid_argument& e) {
    out.error = std::string("invalid_argument: ") + e.what();
  } catch (const std::exception& e) {
    out.error = std::string("other: ") + e.what();
  }
  return out;
}

// A runtime thread that waits for its job runs it itself, with the same
// output and exception as from the pool; a job marked for the pool, and any
// job of a caller outside the runtime, runs on a pool thread.
TEST(RunBlocking, AWaitingRuntimeThreadRunsItsJobUnlessItIsForThePool) {
  struct Case {
    const char* what;
    bool from_worker;
    BlockingJob where;
    bool runs_on_caller;
  };
  const Case cases[] = {
      {"worker, may run here", true, BlockingJob::may_run_here, true},
      {"worker, pool only", true, BlockingJob::pool_only, false},
      {"plain thread, may run here", false, BlockingJob::may_run_here, false},
      {"plain thread, pool only", false, BlockingJob::pool_only, false},
  };
  for (const Case& c : cases) {
    for (bool throws : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (throws ? ", throws" : ", returns"));
      Captured captured;
      set_log_capture(capture, &captured);
      const BlockingOutcome out = c.from_worker ? on_worker([&] { return run_blocking_from_here(c.where, throws); })
                                                : run_blocking_from_here(c.where, throws);
      set_log_capture(nullptr, nullptr);
      EXPECT_EQ(out.on_caller_thread, c.runs_on_caller);
      EXPECT_TRUE(out.in_runtime);
      EXPECT_EQ(out.value, throws ? "" : "done");
      EXPECT_EQ(out.error, throws ? "invalid_argument: bad job" : "");
      // A failed job is logged wherever it ran, before its caller goes on.
      std::lock_guard lock(captured.mu);
      ASSERT_EQ(captured.lines.size(), throws ? 1u : 0u);
      if (throws) EXPECT_NE(captured.lines[0].find("blocking job failed: bad job"), std::string::npos);
    }
  }
}

// A job its caller runs may itself wait on the pool, and a job run on the
// pool may hand work on again.
TEST(RunBlocking, NestedJobsComplete) {
  const int out = on_worker([] {
    return rt_run_blocking([] {
      const int inner = rt_run_blocking([] { return 2; }, BlockingJob::pool_only);
      return inner + rt_run_blocking([] { return 3; });
    });
  });
  EXPECT_EQ(out, 5);
}

// Work called off reaches the waits of the job it handed the pool, and the
// job's thread keeps no call-off of it afterwards.
TEST(RunBlocking, ACallOffOfTheCallerReachesItsJobOnThePool) {
  FairSemaphore turns(1);
  turns.acquire();
  WaitCancel cancel;
  std::atomic<bool> waiting{false};
  auto got = std::async(std::launch::async, [&] {
    WaitCancelScope scope(&cancel);
    return rt_run_blocking([&] {
      waiting = true;
      return turns.try_acquire_until(FairSemaphore::Clock::now() + kDeadlock);
    });
  });
  while (!waiting.load() || turns.waiting() == 0) std::this_thread::yield();
  cancel.cancel();
  EXPECT_FALSE(wait(got));
  EXPECT_EQ(rt_run_blocking([] { return current_wait_cancel(); }, BlockingJob::pool_only), nullptr);
  turns.release();
  EXPECT_EQ(turns.available(), 1u);
}

TEST(Timers, FireOnWorkerAfterDelay) {
  auto p = std::make_shared<std::promise<bool>>();
  auto f = p->get_future();
  auto start = std::chrono::steady_clock::now();
  rt_after(30ms, [p] { p->set_value(rt_in_runtime()); });
  EXPECT_TRUE(wait(f));
  // Never early (a lower bound only).
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(Timers, CancelledTimerNeverRuns) {
  std::atomic<bool> fired{false};
  TimerHandle h = rt_after(300ms, [&] { fired = true; });
  h.cancel();
  h.cancel();  // twice is harmless
  TimerHandle{}.cancel();
  // A later timer on the same clock shows the cancelled deadline has passed.
  auto p = std::make_shared<std::promise<void>>();
  auto f = p->get_future();
  rt_after(700ms, [p] { p->set_value(); });
  wait(f);
  EXPECT_FALSE(fired.load());
}

TEST(Timers, CancelAfterFiringIsHarmless) {
  auto p = std::make_shared<std::promise<void>>();
  auto f = p->get_future();
  TimerHandle h = rt_after(0ms, [p] { p->set_value(); });
  wait(f);
  h.cancel();
}

// Whether this build checks for leaks at the process's end: one with
// LeakSanitizer, unless its options turn the check off.
bool leaks_checked_at_the_end() {
#if defined(__SANITIZE_ADDRESS__)
  constexpr bool built = true;
#elif defined(__has_feature)
  constexpr bool built = __has_feature(address_sanitizer) || __has_feature(leak_sanitizer);
#else
  constexpr bool built = false;
#endif
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(name); v && std::string_view(v).find("detect_leaks=0") != std::string_view::npos)
      return false;
  return built;
}

// Made and dropped on a thread of its own, whose stack the leak check no
// longer reads once the thread has ended: no stale copy of the address is
// left where it would count as held.
void plant_leak() {
  std::thread([] {
    void* volatile lost = std::malloc(4096);
    lost = nullptr;
  }).join();
}

// The end of the process is quick_exit's, which skips LeakSanitizer's check
// at exit: the end runs it itself, so a leak planted before it is reported,
// and an end without one keeps its code. Without the sanitizer the end
// keeps its code either way.
TEST(ProcessEnd, RunsTheLeakCheckThatQuickExitSkips) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(rt_end_process(7), testing::ExitedWithCode(7), testing::Not(testing::HasSubstr("LeakSanitizer")));
  auto planted_then_ended = [] {
    plant_leak();
    rt_end_process(7);
  };
  if (leaks_checked_at_the_end()) {
    EXPECT_EXIT(
        planted_then_ended(), [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 7; },
        testing::HasSubstr("LeakSanitizer: detected memory leaks"));
  } else {
    EXPECT_EXIT(planted_then_ended(), testing::ExitedWithCode(7), testing::Not(testing::HasSubstr("LeakSanitizer")));
  }
}

}  // namespace
}  // namespace qs
