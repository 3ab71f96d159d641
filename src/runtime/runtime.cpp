#include "runtime/runtime.h"

#include "base/never_destroyed.h"
#include "runtime/wait_cancel.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/time_slice.h"

#if defined(__SANITIZE_ADDRESS__)
#define QS_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define QS_LEAK_CHECK 1
#endif
#endif
#ifdef QS_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace qs {
namespace {

namespace asio = boost::asio;

thread_local bool t_in_runtime = false;

[[noreturn]] void fatal_spawn() {
  log_line("runtime", "failed to spawn thread");
  std::abort();
}

// Runs a task and turns an escaping exception into a log line: a failed task
// must not take the process down with it.
template <class F>
void run_guarded(F& task, const char* what) {
  try {
    task();
  } catch (const std::exception& e) {
    log_line("runtime", std::string(what) + " failed: " + e.what());
  } catch (...) {
    log_line("runtime", std::string(what) + " failed: unknown exception");
  }
}

// The idle time so far, in seconds, of the processors the calling thread
// may run on (/proc/stat); nothing when it cannot be read.
std::optional<double> idle_seconds_of_allowed_processors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return std::nullopt;
  // The processor lines come first; the rest of the file is not needed.
  static char text[32 * 1024];
  ssize_t got = -1;
  if (int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC); fd >= 0) {
    got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
  }
  if (got <= 0) return std::nullopt;
  text[got] = '\0';
  static const long ticks_per_second = std::max(1L, ::sysconf(_SC_CLK_TCK));
  unsigned long long idle_ticks = 0;
  bool seen = false;
  // "cpu3 user nice system idle iowait irq ...": idle and iowait are idle.
  for (const char* line = text; line && *line; line = std::strchr(line, '\n'), line = line ? line + 1 : nullptr) {
    if (std::strncmp(line, "cpu", 3) != 0) {
      if (seen) break;
      continue;
    }
    unsigned cpu = 0;
    unsigned long long user, nice, system, idle, iowait;
    if (std::sscanf(line, "cpu%u %llu %llu %llu %llu %llu", &cpu, &user, &nice, &system, &idle, &iowait) != 6)
      continue;  // the total line
    seen = true;
    if (cpu < CPU_SETSIZE && CPU_ISSET(cpu, &allowed)) idle_ticks += idle + iowait;
  }
  if (!seen) return std::nullopt;
  return static_cast<double>(idle_ticks) / static_cast<double>(ticks_per_second);
}

// Whether the processors this process may run on were all but fully taken
// lately: less than half of one of them sat idle over the last 50 ms or so,
// looked at no more often than every 10 ms. Processors it may not run on
// take nothing from its threads, so their load does not count (a count of
// the whole machine's ready threads said full whenever they alone were
// busy). A watcher that only lost the processor now and then does not see
// this.
bool processor_full(std::int64_t now_ns) {
  static std::atomic<std::int64_t> next_look_ns{0};
  static std::atomic<bool> full{false};
  if (now_ns < next_look_ns.load(std::memory_order_relaxed)) return full.load(std::memory_order_relaxed);
  static std::mutex look_mu;
  std::unique_lock looking(look_mu, std::try_to_lock);
  if (!looking) return full.load(std::memory_order_relaxed);
  next_look_ns.store(now_ns + 10'000'000, std::memory_order_relaxed);
  // Under look_mu: the window the idle time is measured over.
  static std::int64_t window_ns = 0;
  static double window_idle = -1;
  const std::optional<double> idle = idle_seconds_of_allowed_processors();
  if (!idle) return full.load(std::memory_order_relaxed);
  const std::int64_t span_ns = now_ns - window_ns;
  if (window_idle < 0 || *idle < window_idle) {
    window_ns = now_ns;
    window_idle = *idle;
  } else if (span_ns >= 50'000'000) {
    const double idle_share = (*idle - window_idle) / (static_cast<double>(span_ns) * 1e-9);
    full.store(idle_share < 0.5, std::memory_order_relaxed);
    window_ns = now_ns;
    window_idle = *idle;
  }
  return full.load(std::memory_order_relaxed);
}

// Takes a lock that is held only for moments (a queue's push or pop): a
// thread that finds it taken tries again a few times before it sleeps on it,
// since sleeping costs a wake-up from the holder and a second one of its own
// on the round trip of a task (a watcher sees a task while its poster still
// holds the lock).
void lock_briefly_held(std::unique_lock<std::mutex>& lock) {
  for (int tries = 0; tries < 64; ++tries) {
    if (lock.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  lock.lock();
}

// The queued tasks, oldest first: a ring that only grows, so that queueing
// a task allocates nothing once it has room for the busiest moment.
class TaskRing {
 public:
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  void push_back(RtTask&& task) {
    if (count_ == slots_.size()) grow();
    slots_[(head_ + count_) & (slots_.size() - 1)] = std::move(task);
    ++count_;
  }
  RtTask pop_front() {
    RtTask task = std::move(slots_[head_]);
    head_ = (head_ + 1) & (slots_.size() - 1);
    --count_;
    return task;
  }

 private:
  void grow() {
    // A power of two, so that a place is a mask away.
    std::vector<RtTask> bigger(std::max<size_t>(16, slots_.size() * 2));
    for (size_t i = 0; i < count_; ++i) bigger[i] = std::move(slots_[(head_ + i) & (slots_.size() - 1)]);
    slots_ = std::move(bigger);
    head_ = 0;
  }
  std::vector<RtTask> slots_;
  size_t head_ = 0;
  size_t count_ = 0;
};

// An elastic pool of threads on one task queue.
//
// Tasks may block on files, child processes and slow peers, so a fixed pool
// the size of the CPU count would starve. Instead the pool keeps one thread
// idle at all times: whenever a queued task would leave no idle thread, a new
// one is started at once. N tasks blocked together therefore cost N+1
// threads, and a short task posted after them still finds a free thread. The
// count is bounded by `max_threads`; threads above `min_threads` that sat
// idle for `idle` leave again.
//
// Waking a sleeping thread costs tens of microseconds on a busy machine, more
// than most tasks take. So one idle thread at a time watches the queue for a
// short while before it sleeps: a task posted meanwhile is taken up without a
// wake-up, and the poster skips the notify. On a processor that is full,
// the watcher would take the time of the very threads that post and wait
// for answers: once it sees it lost the processor, idle threads sleep at
// once for a while. The lock guards only the queue
// and the counts, never a task's run or a wake-up.
//
// A task that must wake a thread wakes the one that went to sleep last:
// on a full processor the scheduler puts a thread that ran a moment ago back
// at once, where one that slept long, woken in turn, often waits
// milliseconds for a core.
class Pool {
 public:
  Pool(size_t min_threads, size_t max_threads, std::chrono::seconds idle)
      : min_(min_threads), max_(max_threads), idle_(idle) {
    std::lock_guard lock(mu_);
    while (threads_ < std::max<size_t>(min_, 1)) start_thread_locked();
  }

  void post(RtTask&& task) {
    Sleeper* wake = nullptr;
    {
      std::unique_lock lock(mu_, std::defer_lock);
      lock_briefly_held(lock);
      const std::int64_t now = now_ns();
      queue_.push_back(std::move(task));
      queued_.store(queue_.size(), std::memory_order_release);
      ++load_;
      // Keep one thread spare for the next task.
      while (threads_ < load_ + 1 && threads_ < max_) start_thread_locked();
      // A watching thread takes the first queued task itself (it stops
      // watching only under this lock, after looking at the queue once
      // more); every other task wakes a sleeper. So does the first when the
      // watcher has not looked lately: the processor was taken from it, and
      // it may not get it back for milliseconds.
      const bool watched = watching_ && now - beat_ns_.load(std::memory_order_relaxed) < kBeatStale.count();
      if (!parked_.empty() && queue_.size() > (watched ? 1u : 0u)) {
        wake = parked_.back();
        parked_.pop_back();
        wake->woken.store(1, std::memory_order_release);
      }
    }
    if (wake) wake->wake();
  }

  // Waits until no task is queued or running, at most until `deadline`.
  bool wait_idle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu_);
    return idle_cv_.wait_until(lock, deadline, [this] { return load_ == 0; });
  }

 private:
  // How long an idle thread watches the queue before it sleeps: a few
  // wake-ups' worth, a small share of a core while the pool is idle and
  // nothing when it is busy.
  static constexpr auto kWatch = std::chrono::microseconds(50);
  // A watcher that has not looked for this long is off the processor.
  static constexpr std::chrono::nanoseconds kBeatStale = std::chrono::microseconds(10);
  // Two looks this far apart: the watcher lost the processor meanwhile. On
  // a processor that busy, watching only takes time from the threads that
  // post and wait, so idle threads then sleep at once for kWatchOff.
  static constexpr std::chrono::nanoseconds kGap = std::chrono::microseconds(200);
  static constexpr std::chrono::nanoseconds kWatchOff = std::chrono::milliseconds(10);

  static std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  void start_thread_locked() {
    try {
      std::thread([this] { run(); }).detach();
    } catch (const std::system_error&) {
      // Out of threads: the queued task waits for a busy one, unless there is
      // none at all.
      if (threads_ == 0) fatal_spawn();
      return;
    }
    ++threads_;
  }

  // Watches the queue for kWatch when no other thread does; true when a task
  // came meanwhile. Called and returns with `lock` held.
  bool watch(std::unique_lock<std::mutex>& lock) {
    const std::int64_t start = now_ns();
    if (watching_ || start < watch_off_until_ns_) return false;
    watching_ = true;
    beat_ns_.store(start, std::memory_order_relaxed);
    lock.unlock();
    const std::int64_t until = start + std::chrono::nanoseconds(kWatch).count();
    std::int64_t last_look = start;
    bool seen = false;
    // On a full processor a spinning watcher uses up the share of the pool's
    // threads, and the one woken for the next task no longer gets a core at
    // once.
    bool taken = processor_full(start);
    for (unsigned n = 0; !taken; ++n) {
      if (queued_.load(std::memory_order_acquire) != 0) {
        seen = true;
        break;
      }
      if ((n & 15) == 15) {
        const std::int64_t now = now_ns();
        // A gap between two looks: the processor was taken from the watcher.
        if (now - last_look > kGap.count()) taken = true;
        if (now >= until || taken) break;
        last_look = now;
        beat_ns_.store(now, std::memory_order_relaxed);
      }
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    lock_briefly_held(lock);
    watching_ = false;
    if (taken) watch_off_until_ns_ = now_ns() + kWatchOff.count();
    return seen;
  }

  void run() {
    t_in_runtime = true;
    // A runtime thread is woken for a task that someone waits on and runs
    // briefly.
    ask_short_time_slice();
    std::unique_lock lock(mu_);
    Sleeper& me = sleeper_locked();
    for (;;) {
      if (queue_.empty() && !watch(lock) && queue_.empty()) {
        me.woken.store(0, std::memory_order_relaxed);
        parked_.push_back(&me);
        // A thread that could not leave sleeps without a deadline: a timed
        // wait sets and cancels a kernel timer on every wake-up.
        const bool may_leave = threads_ > min_;
        lock.unlock();
        if (may_leave)
          me.sleep(idle_);
        else
          me.sleep_until_woken();
        lock_briefly_held(lock);
        // Posters pick a sleeper under the lock, so this look is final: one
        // that picked it just as its wait ran out took it off `parked_`.
        if (me.woken.load(std::memory_order_relaxed) == 0) {
          parked_.erase(std::find(parked_.begin(), parked_.end(), &me));
          // Leave only when the threads that remain still keep one spare.
          if (threads_ > min_ && threads_ > 1 && threads_ - 1 >= load_ + 1) {
            --threads_;
            spare_.push_back(&me);
            return;
          }
          continue;
        }
      }
      if (queue_.empty()) continue;
      RtTask task = queue_.pop_front();
      queued_.store(queue_.size(), std::memory_order_relaxed);
      lock.unlock();
      run_guarded(task, "task");
      task = nullptr;  // release captures before the task counts as done
      lock_briefly_held(lock);
      if (--load_ == 0) idle_cv_.notify_all();
    }
  }

  // Where a parked thread sleeps. Each is woken only by the poster that took
  // it off `parked_`, so no other thread wakes to find the task gone. Kept
  // for the next thread when its own leaves: a poster may still be waking it.
  // A bare futex, as a condition variable's wait and signal take more of the
  // processor: on a full one, that is the time a round trip waits.
  struct Sleeper {
    std::atomic<std::uint32_t> woken{0};  // 1 once a poster picked it

    // Until woken or `limit` passed.
    void sleep(std::chrono::nanoseconds limit) {
      const auto deadline = std::chrono::steady_clock::now() + limit;
      while (woken.load(std::memory_order_acquire) == 0) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) return;
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec ts{static_cast<time_t>(secs.count()), static_cast<long>((left - secs).count())};
        ::syscall(SYS_futex, &woken, FUTEX_WAIT_PRIVATE, 0, &ts, nullptr, 0);
      }
    }
    void sleep_until_woken() {
      while (woken.load(std::memory_order_acquire) == 0)
        ::syscall(SYS_futex, &woken, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
    }
    // After `woken` was set under the lock.
    void wake() { ::syscall(SYS_futex, &woken, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }
  };

  Sleeper& sleeper_locked() {
    if (spare_.empty()) return sleepers_.emplace_back();
    Sleeper* s = spare_.back();
    spare_.pop_back();
    return *s;
  }

  const size_t min_;
  const size_t max_;
  const std::chrono::seconds idle_;
  std::mutex mu_;
  std::condition_variable idle_cv_;  // load_ fell to 0
  TaskRing queue_;
  std::atomic<size_t> queued_{0};  // queue_.size(), read unlocked by the watcher
  size_t threads_ = 0;             // started and not yet left
  size_t load_ = 0;                // tasks queued or running
  // Parked threads, the last parked at the back and woken first: it is the
  // one most likely still warm in a cache and placed where it last ran.
  std::vector<Sleeper*> parked_;
  std::deque<Sleeper> sleepers_;          // every Sleeper, never freed
  std::vector<Sleeper*> spare_;           // of threads that left
  bool watching_ = false;                 // a thread watches the queue
  std::atomic<std::int64_t> beat_ns_{0};  // when the watcher last looked
  std::int64_t watch_off_until_ns_ = 0;   // no watching before this
};

// Timers wait on their own thread, which never runs user code; an expired
// timer hands its callable to the worker pool.
class TimerThread {
 public:
  TimerThread() : work_(asio::make_work_guard(io_)) {
    try {
      std::thread([this] { io_.run(); }).detach();
    } catch (const std::system_error&) {
      fatal_spawn();
    }
  }
  asio::io_context& io() { return io_; }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
};

struct Runtime {
  // Workers start with one thread per core (at least 4) and grow on demand.
  Pool workers{std::max(4u, std::thread::hardware_concurrency()), 1024, std::chrono::seconds(30)};
  // Blocking jobs are bursty: threads start on demand and leave when idle.
  Pool blocking{0, 512, std::chrono::seconds(10)};
  TimerThread timers;
};

// Created on first use and never destroyed: detached threads may still be
// running while the process exits.
Runtime& runtime() {
  static NeverDestroyed<Runtime> rt;
  return *rt;
}

struct TimerState {
  explicit TimerState(asio::io_context& io) : timer(io) {}
  asio::steady_timer timer;  // touched only on the timer thread
  std::atomic<bool> cancelled{false};
};

}  // namespace

void rt_spawn(RtTask&& task) { runtime().workers.post(std::move(task)); }

namespace {

// Runs a blocking job; its exception, if any, is logged and handed back.
// The log line keeps it visible when nobody waits for the outcome.
std::exception_ptr run_blocking_job(const std::function<void()>& job) {
  try {
    job();
    return nullptr;
  } catch (...) {
    auto error = std::current_exception();
    auto rethrow = [&] { std::rethrow_exception(error); };
    run_guarded(rethrow, "blocking job");
    return error;
  }
}

}  // namespace

std::future<void> rt_spawn_blocking(std::function<void()> job) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> out = done->get_future();
  runtime().blocking.post([job = std::move(job), done] {
    if (auto error = run_blocking_job(job))
      done->set_exception(error);
    else
      done->set_value();
  });
  return out;
}

TimerHandle rt_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  Runtime& rt = runtime();
  auto state = std::make_shared<TimerState>(rt.timers.io());
  asio::post(rt.timers.io(), [state, delay, fn = std::move(fn)]() mutable {
    state->timer.expires_after(delay);
    state->timer.async_wait([state, fn = std::move(fn)](const boost::system::error_code& ec) mutable {
      if (ec || state->cancelled.load()) return;
      rt_spawn([state, fn = std::move(fn)] {
        if (!state->cancelled.load()) fn();
      });
    });
  });
  return TimerHandle{state};
}

void TimerHandle::cancel() {
  if (!state) return;
  auto timer = std::static_pointer_cast<TimerState>(state);
  timer->cancelled.store(true);
  // Free the wait at once instead of at its deadline.
  asio::post(timer->timer.get_executor(), [timer] { timer->timer.cancel(); });
}

bool rt_in_runtime() { return t_in_runtime; }

void rt_end_process(int code) {
  std::fflush(nullptr);
#ifdef QS_LEAK_CHECK
  __lsan_do_leak_check();
#endif
  std::quick_exit(code);
}

bool rt_wait_idle_for_tests(std::chrono::milliseconds limit) {
  Runtime& rt = runtime();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A task may start a job and a job a task: both empty together.
  for (;;) {
    if (!rt.blocking.wait_idle(deadline) || !rt.workers.wait_idle(deadline)) return false;
    if (rt.blocking.wait_idle(std::chrono::steady_clock::now())) return true;
  }
}

namespace detail {

void rt_run_blocking_impl(const std::function<void()>& fn, BlockingJob where) {
  // A runtime thread that would only wait for the job runs it itself: a pool
  // thread woken for it may wait milliseconds for a core on a full
  // processor. Only a runtime thread does: it runs tasks of every kind
  // anyway, while the event loop or a thread of its own may hold what the
  // job must not see.
  if (where == BlockingJob::may_run_here && rt_in_runtime()) {
    if (auto error = run_blocking_job(fn)) std::rethrow_exception(error);
    return;
  }
  // A failed job's exception comes back through `error`, let go of on the
  // job's thread before the hand-over: through the future, that thread's
  // copy would be dropped after it, and when the last, freed there with
  // only libstdc++'s count (not seen by ThreadSanitizer) ordering the free
  // after the caller's reading.
  std::exception_ptr error;
  // The job is the caller's work: a call-off of it reaches the job's waits.
  WaitCancel* cancel = current_wait_cancel();
  rt_spawn_blocking([&fn, &error, cancel] {
    WaitCancelScope scope(cancel);
    error = run_blocking_job(fn);
  }).get();
  if (error) std::rethrow_exception(std::move(error));
}

}  // namespace detail
}  // namespace qs
