// The command floor: what the gate, the registry and an entry add on top of
// a command's body, and how long a task command takes to come back through
// the runtime.
//
// Every benchmark runs in repetitions and shows their median; at the end the
// at-once overhead (through the handler minus the body called directly) is
// printed from those medians. Its split into invoke building and the floor
// proper is a difference of three medians: tens of nanoseconds of noise.
// The task round trip is judged against two bare wake-ups between threads
// run in the same process (its floor: a round trip is two wake-ups), since
// a fixed time says more of the machine's load than of the runtime: goal,
// at most twice the floor. The goal is judged on the two from the same
// state, every thread parked before each operation and the two taking
// turns (BM_ParkedRoundTripOverFloor); the medians of the two run back to
// back are printed beside it, where the runtime's watcher spares the round
// trip its wake-up and the floor has none such.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "base/json.h"
#include "base/time_slice.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "platform/shell.h"
#include "runtime/runtime.h"

namespace {

using namespace qs::cmd;

constexpr int kRepetitions = 9;
constexpr double kMinSeconds = 0.1;

// The at-once body: one decoded text in, a small object out.
qs::Json mode_answer(std::string mode) { return qs::Json{{"mode", std::move(mode)}, {"chosen", true}}; }

// The task body.
qs::Json next_day(std::int64_t now) { return qs::Json{{"ymd", now + 1}}; }

const qs::CommandHandler& handler() {
  static const qs::CommandHandler h = [] {
    auto r = std::make_shared<qs::Registry>();
    r->add("mode_set", at_once, args(text("mode")), [](std::string m) { return mode_answer(std::move(m)); });
    r->add("today_ymd", task, args(i64("nowUnix")), [](std::int64_t now) { return next_day(now); });
    if (!r->problems().empty()) std::abort();
    // The program's own handler: no lock check wired in.
    return qs::make_invoke_handler(std::move(r));
  }();
  return h;
}

const qs::Json& mode_payload() {
  static const qs::Json p = qs::Json{{"mode", "shop"}};
  return p;
}

// An invoke as the shell hands it over from the main window; its answer
// goes to `sink`.
qs::Invoke make_invoke(std::string_view command, const qs::Json& payload, qs::Responder::Sink sink) {
  qs::Invoke inv;
  inv.command = std::string(command);
  inv.payload = payload;
  inv.window = std::string(qs::kMainWindow);
  inv.reply = qs::Responder(std::move(sink));
  return inv;
}

void BM_AtOnceDirect(benchmark::State& state) {
  const std::string mode = "shop";
  for (auto _ : state) {
    qs::Json out = mode_answer(mode);
    benchmark::DoNotOptimize(out);
  }
}

// Building the invoke alone (command, payload copy, label, reply channel):
// the part of the through-handler figure that the shell pays, not the floor.
void BM_AtOnceInvokeBuild(benchmark::State& state) {
  qs::InvokeAnswer slot;
  for (auto _ : state) {
    qs::Invoke inv = make_invoke("mode_set", mode_payload(), [&slot](qs::InvokeAnswer a) { slot = std::move(a); });
    benchmark::DoNotOptimize(inv);
  }
}

void BM_AtOnceThroughHandler(benchmark::State& state) {
  const qs::CommandHandler& h = handler();
  qs::InvokeAnswer slot;
  auto sink = [&slot](qs::InvokeAnswer a) { slot = std::move(a); };
  if (!h(make_invoke("mode_set", mode_payload(), sink)) || slot.value != mode_answer("shop")) {
    state.SkipWithError("mode_set did not answer as its body does");
    return;
  }
  for (auto _ : state) {
    bool took = h(make_invoke("mode_set", mode_payload(), sink));
    benchmark::DoNotOptimize(took);
    benchmark::DoNotOptimize(slot);
  }
}

// One waiter and one answer at a time. Shared with the sink so that a worker
// still inside notify_one() never touches a finished benchmark's stack.
struct Reply {
  std::atomic<int> done{0};
  qs::InvokeAnswer answer;
};

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The caller's side of a task round trip: today_ymd through the handler,
// waiting for its answer.
class TaskCaller {
 public:
  bool round_trip() {
    reply_->done.store(0, std::memory_order_relaxed);
    if (!h_(make_invoke("today_ymd", payload_, sink_))) return false;
    reply_->done.wait(0, std::memory_order_acquire);
    return true;
  }
  bool answered_as_the_body() const { return reply_->answer.value == next_day(41); }

 private:
  const qs::CommandHandler& h_ = handler();
  std::shared_ptr<Reply> reply_ = std::make_shared<Reply>();
  struct Sink {
    std::shared_ptr<Reply> reply;
    void operator()(qs::InvokeAnswer a) const {
      reply->answer = std::move(a);
      reply->done.store(1, std::memory_order_release);
      reply->done.notify_one();
    }
  };
  Sink sink_{reply_};
  const qs::Json payload_ = qs::Json{{"nowUnix", 41}};
};

void BM_TaskRoundTrip(benchmark::State& state) {
  // The caller stands for the shell's window thread, which asks for the
  // same short slice before it runs its loop.
  qs::ask_short_time_slice();
  TaskCaller caller;
  const auto round_trip = [&caller] { return caller.round_trip(); };
  if (!round_trip() || !caller.answered_as_the_body()) {
    state.SkipWithError("today_ymd did not answer as its body does");
    return;
  }
  // The whole process's CPU, the worker's (and any watching thread's) too.
  const double cpu0 = process_cpu_seconds();
  for (auto _ : state) {
    bool ok = round_trip();
    benchmark::DoNotOptimize(ok);
  }
  state.counters["cpu_us"] = (process_cpu_seconds() - cpu0) * 1e6 / static_cast<double>(state.iterations());
}

// The floor under the round trip: two threads with the same short slice
// handing a turn back and forth, the caller waiting as above and its partner
// on a bare futex as a parked worker does, with nothing else between them.
// Two wake-ups a hand-over, as a task round trip takes.
class FloorPartner {
 public:
  FloorPartner() {
    partner_ = std::thread([turns = turns_] {
      qs::ask_short_time_slice();
      for (int seen = 0;;) {
        int now;
        while ((now = turns->ping.load(std::memory_order_acquire)) == seen)
          ::syscall(SYS_futex, &turns->ping, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
        if (now < 0) return;
        seen = now;
        turns->pong.store(now, std::memory_order_release);
        turns->pong.notify_one();
      }
    });
  }
  ~FloorPartner() {
    hand(-1);
    partner_.join();
  }
  // One turn there and back.
  void hand_over() {
    hand(++turn_);
    for (int seen; (seen = turns_->pong.load(std::memory_order_acquire)) != turn_;)
      turns_->pong.wait(seen, std::memory_order_acquire);
  }

 private:
  struct Turns {
    std::atomic<int> ping{0};
    std::atomic<int> pong{0};
  };
  void hand(int turn) {
    turns_->ping.store(turn, std::memory_order_release);
    ::syscall(SYS_futex, &turns_->ping, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }
  std::shared_ptr<Turns> turns_ = std::make_shared<Turns>();
  int turn_ = 0;
  std::thread partner_;
};

void BM_TwoWakeUps(benchmark::State& state) {
  qs::ask_short_time_slice();
  FloorPartner floor;
  for (auto _ : state) floor.hand_over();
}

// The goal's own measure: the round trip and the floor each from the same
// state, everything parked. Before every operation the caller sleeps long
// enough for the runtime's watcher to have gone to sleep (it watches the
// queue for 50 us after a task), so a round trip pays its two wake-ups as
// the floor's hand-over does; back to back, the watcher takes the next task
// without one and the round trip can come out under its own floor. The two
// take turns one operation at a time, the first changing each iteration;
// `ratio` is the median round trip over the median hand-over.
constexpr auto kParkedGap = std::chrono::microseconds(500);
constexpr int kParkedPairs = 300;

void sleep_for_parking() {
  const timespec gap{0, std::chrono::duration_cast<std::chrono::nanoseconds>(kParkedGap).count()};
  ::clock_nanosleep(CLOCK_MONOTONIC, 0, &gap, nullptr);
}

double median_of(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_ParkedRoundTripOverFloor(benchmark::State& state) {
  qs::ask_short_time_slice();
  TaskCaller caller;
  FloorPartner floor;
  std::vector<double> trips, hands;
  trips.reserve(kParkedPairs);
  hands.reserve(kParkedPairs);
  using Clock = std::chrono::steady_clock;
  const auto timed = [](auto&& op) {
    sleep_for_parking();
    const auto t0 = Clock::now();
    op();
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  bool taken = true;
  const auto trip = [&] { taken = caller.round_trip() && taken; };
  const auto hand = [&] { floor.hand_over(); };
  for (auto _ : state) {
    for (int i = 0; i < kParkedPairs; ++i) {
      if (i % 2 == 0) {
        trips.push_back(timed(trip));
        hands.push_back(timed(hand));
      } else {
        hands.push_back(timed(hand));
        trips.push_back(timed(trip));
      }
    }
    if (!taken) {
      state.SkipWithError("today_ymd was not taken");
      return;
    }
    state.SetIterationTime(median_of(trips) * kParkedPairs);
  }
  if (!caller.answered_as_the_body()) state.SkipWithError("today_ymd did not answer as its body does");
  const double trip_s = median_of(trips);
  const double hand_s = median_of(hands);
  state.counters["trip_us"] = trip_s * 1e6;
  state.counters["floor_us"] = hand_s * 1e6;
  if (hand_s > 0) state.counters["ratio"] = trip_s / hand_s;
}

// A runtime worker handing a small job to the blocking pool and waiting
// for it, as handlers do with their file and node work: each iteration is
// kBlockingBatch calls timed on the worker; `call_us` is one call.
constexpr int kBlockingBatch = 64;

void BM_BlockingJobFromWorker(benchmark::State& state) {
  std::int64_t sum = 0;
  double total = 0;
  for (auto _ : state) {
    std::promise<double> took;
    qs::rt_spawn([&] {
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < kBlockingBatch; ++i)
        sum += qs::rt_run_blocking([i] { return next_day(i)["ymd"].get<std::int64_t>(); });
      took.set_value(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    });
    const double seconds = took.get_future().get();
    total += seconds;
    state.SetIterationTime(seconds);
  }
  benchmark::DoNotOptimize(sum);
  state.counters["call_us"] = total * 1e6 / static_cast<double>(state.iterations() * kBlockingBatch);
}

BENCHMARK(BM_AtOnceDirect)
    ->Unit(benchmark::kNanosecond)
    ->UseRealTime()
    ->MinTime(kMinSeconds)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_AtOnceInvokeBuild)
    ->Unit(benchmark::kNanosecond)
    ->UseRealTime()
    ->MinTime(kMinSeconds)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_AtOnceThroughHandler)
    ->Unit(benchmark::kNanosecond)
    ->UseRealTime()
    ->MinTime(kMinSeconds)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
// Real time: the caller sleeps while the worker runs the body.
BENCHMARK(BM_TaskRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(kMinSeconds)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_TwoWakeUps)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(kMinSeconds)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ParkedRoundTripOverFloor)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BlockingJobFromWorker)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->MinTime(kMinSeconds)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// The console output as usual, keeping each benchmark's median real time to
// print the at-once overhead once all have run.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that a piped `make bench` stays plain.
  MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        median_ns_[r.run_name.function_name] =
            r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
        if (auto cpu = r.counters.find("cpu_us"); cpu != r.counters.end())
          median_cpu_us_[r.run_name.function_name] = cpu->second.value;
        if (auto ratio = r.counters.find("ratio"); ratio != r.counters.end()) paired_ratio_ = ratio->second.value;
        if (auto trip = r.counters.find("trip_us"); trip != r.counters.end()) parked_trip_us_ = trip->second.value;
        if (auto fl = r.counters.find("floor_us"); fl != r.counters.end()) parked_floor_us_ = fl->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto get = [this](const char* name) -> const double* {
      auto it = median_ns_.find(name);
      return it == median_ns_.end() ? nullptr : &it->second;
    };
    const double* direct = get("BM_AtOnceDirect");
    const double* through = get("BM_AtOnceThroughHandler");
    const double* build = get("BM_AtOnceInvokeBuild");
    const double* task = get("BM_TaskRoundTrip");
    const double* floor = get("BM_TwoWakeUps");
    std::ostream& out = GetOutputStream();
    char line[256];
    if (direct && through) {
      const double overhead_us = (*through - *direct) / 1e3;
      std::snprintf(line, sizeof line,
                    "at-once overhead (median, through handler - direct body): %.3f us (target <= 2 us): %s\n",
                    overhead_us, overhead_us <= 2.0 ? "met" : "NOT met");
      out << line;
      if (build) {
        std::snprintf(line, sizeof line, "  of which building the invoke: %.3f us; gate + registry + entry: %.3f us\n",
                      *build / 1e3, (*through - *direct - *build) / 1e3);
        out << line;
      }
    }
    if (task) {
      const double wall_us = *task / 1e3;
      std::snprintf(line, sizeof line, "task round trip through the runtime (median): %.2f us wall\n", wall_us);
      out << line;
      if (auto cpu = median_cpu_us_.find("BM_TaskRoundTrip"); cpu != median_cpu_us_.end()) {
        std::snprintf(line, sizeof line, "  CPU of the whole process per round trip (median): %.2f us\n", cpu->second);
        out << line;
      }
      if (floor) {
        std::snprintf(line, sizeof line,
                      "  two bare wake-ups between threads, back to back in the same run (median): %.2f us wall; the "
                      "round trip is %.2fx that\n",
                      *floor / 1e3, *task / *floor);
        out << line;
      }
      if (paired_ratio_) {
        std::snprintf(line, sizeof line,
                      "  parked before each operation, taking turns (median over median, median of repetitions): "
                      "round trip %.2f us, two bare wake-ups %.2f us\n",
                      parked_trip_us_.value_or(0), parked_floor_us_.value_or(0));
        out << line;
        std::snprintf(line, sizeof line,
                      "  the parked round trip over the parked floor: %.2fx (goal: at most 2.00x): %s\n",
                      *paired_ratio_, *paired_ratio_ <= 2.0 ? "met" : "NOT met");
        out << line;
      }
    }
    out.flush();
  }

 private:
  std::map<std::string, double> median_ns_;
  std::map<std::string, double> median_cpu_us_;
  std::optional<double> paired_ratio_;
  std::optional<double> parked_trip_us_;
  std::optional<double> parked_floor_us_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
