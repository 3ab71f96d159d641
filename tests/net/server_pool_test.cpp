// The server's pool of workers on its own: it starts its threads as jobs
// come and never holds more than its bound however many come, the jobs past it wait their turn or are
// refused, and a waiting job dropped is told so and never answered.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "net/server_pool.h"
#include "support/process_threads.h"
#include "support/waiting.h"

namespace qs::serving {
namespace {

struct HeldJob final : PoolJob {
  explicit HeldJob(test::HeldCalls& h) : held(h) {}
  void answer() override {
    held.hold();
    ++answered;
  }
  void drop() override { ++dropped; }
  test::HeldCalls& held;
  std::atomic<int> answered{0};
  std::atomic<int> dropped{0};
};

// A pool of 8 workers and 16 waiting places whose jobs hold until let go;
// `finish` lets them go and says how many were answered.
struct HeldPool {
  test::HeldCalls held;
  WorkerPool pool{{.workers = 8, .waiting = 16, .sessions = 0}};
  std::vector<std::shared_ptr<HeldJob>> jobs;

  ~HeldPool() { held.release(); }  // however the test ends
  bool submit(const std::string& client, RequestClass c) {
    jobs.push_back(std::make_shared<HeldJob>(held));
    return pool.submit(jobs.back(), client, c);
  }
  bool holding(int n) {
    return test::eventually([&] { return held.held.load() == n; });
  }
  int finish() {
    held.release();
    EXPECT_TRUE(test::eventually([&] { return pool.waiting() == 0; }));
    pool.stop();
    int answered = 0;
    for (auto& j : jobs) answered += j->answered.load();
    return answered;
  }
};

TEST(ServerPool, StartsWorkersAsJobsComeAndNeverMoreThanItsBound) {
  test::HeldCalls held;
  const int before = test::process_threads();
  WorkerPool pool({.workers = 6, .waiting = 40, .sessions = 4});
  // No job yet, no thread.
  EXPECT_EQ(pool.threads(), 0u);
  EXPECT_LE(test::process_threads(), before);
  std::vector<std::shared_ptr<HeldJob>> jobs;
  const auto submit = [&](int i) {
    jobs.push_back(std::make_shared<HeldJob>(held));
    EXPECT_TRUE(pool.submit(jobs.back(), "10.0.0." + std::to_string(i % 9))) << i;
  };
  for (int i = 0; i < 6; ++i) submit(i);
  ASSERT_TRUE(test::eventually([&] { return held.held.load() == 6; }));
  // A worker for each job held (and a sanitizer may add one of its own).
  EXPECT_EQ(pool.threads(), 6u);
  const int started = test::process_threads();
  EXPECT_GE(started, before + 6);
  for (int i = 6; i < 46; ++i) submit(i);
  EXPECT_EQ(pool.waiting(), 40u);
  // Past the waiting places a job is refused, and no thread starts for any.
  EXPECT_FALSE(pool.submit(std::make_shared<HeldJob>(held), "10.0.0.99"));
  EXPECT_EQ(pool.threads(), 6u);
  EXPECT_LE(test::process_threads(), started);
  EXPECT_EQ(held.held.load(), 6);

  held.release();
  pool.stop();
  EXPECT_EQ(pool.threads(), 0u);
  int answered = 0;
  for (auto& j : jobs) answered += j->answered.load();
  EXPECT_EQ(answered, 46);
}

// A worker left idle takes the next job: jobs one after another keep one
// thread, and a few at once as many as run at once.
TEST(ServerPool, IdleWorkersTakeTheNextJobs) {
  test::HeldCalls held;
  WorkerPool pool({.workers = 8, .waiting = 16, .sessions = 0});
  std::vector<std::shared_ptr<HeldJob>> jobs;
  const auto idle = [&](size_t n) { return test::eventually([&] { return pool.idle_threads() == n; }); };
  held.release();
  for (int i = 0; i < 200; ++i) {
    jobs.push_back(std::make_shared<HeldJob>(held));
    ASSERT_TRUE(pool.submit(jobs.back(), "10.0.0.1")) << i;
    ASSERT_TRUE(test::eventually([&] { return jobs.back()->answered.load() == 1; })) << i;
    ASSERT_TRUE(idle(1)) << i;
  }
  EXPECT_EQ(pool.threads_started(), 1u);

  std::vector<std::unique_ptr<test::HeldCalls>> rounds;
  for (int round = 0; round < 20; ++round) {
    rounds.push_back(std::make_unique<test::HeldCalls>());
    for (int i = 0; i < 3; ++i) {
      jobs.push_back(std::make_shared<HeldJob>(*rounds.back()));
      ASSERT_TRUE(pool.submit(jobs.back(), "10.0.0." + std::to_string(i)));
    }
    ASSERT_TRUE(test::eventually([&] { return rounds.back()->held.load() == 3; })) << round;
    rounds.back()->release();
    ASSERT_TRUE(idle(3)) << round;
  }
  EXPECT_EQ(pool.threads_started(), 3u);
  EXPECT_EQ(pool.threads(), 3u);
  pool.stop();
}

// Of 8 workers, 2 are the shop's own and 1 strangers' orders'; strangers'
// slow requests run 2 at most, and wait in at most 8 of the 16 places, 4
// per client; their others run beside them up to 5 in all, and all of them
// wait in 10 places at most.
TEST(ServerPool, StrangersTakeOnlyTheirShareAndTheShopsOwnKeepTheirReserve) {
  HeldPool p;
  EXPECT_TRUE(p.submit("a", RequestClass::open_slow));
  EXPECT_TRUE(p.submit("a", RequestClass::open_slow));
  ASSERT_TRUE(p.holding(2));
  // The slow share is full: the next wait, 4 a client and 8 in all.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(p.submit("b", RequestClass::open_slow)) << i;
  EXPECT_FALSE(p.submit("b", RequestClass::open_slow));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(p.submit("c" + std::to_string(i), RequestClass::open_slow)) << i;
  EXPECT_FALSE(p.submit("d", RequestClass::open_slow));
  EXPECT_EQ(p.pool.waiting(), 8u);
  // Strangers' others run beside them up to 5 in all, then wait.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(p.submit("e" + std::to_string(i), RequestClass::open)) << i;
    ASSERT_TRUE(p.holding(3 + i)) << i;
  }
  EXPECT_TRUE(p.submit("e3", RequestClass::open));
  EXPECT_EQ(p.pool.waiting(), 9u);
  // The strangers' waiting places are 10 of the 16: the shop's own still wait.
  EXPECT_TRUE(p.submit("f", RequestClass::open));
  EXPECT_FALSE(p.submit("g", RequestClass::open));
  // And run at once, on the reserve.
  EXPECT_TRUE(p.submit("h", RequestClass::own));
  EXPECT_TRUE(p.submit("", RequestClass::own));
  ASSERT_TRUE(p.holding(7));
  EXPECT_EQ(p.pool.waiting(), 10u);
  EXPECT_EQ(p.pool.threads(), 8u);
  EXPECT_EQ(p.finish(), 2 + 8 + 4 + 1 + 2);
}

// With every stranger's share full, running and waiting, a stranger's order
// runs on the workers kept for orders and waits in their places, 1 and 2 of
// 8 and 16, behind orders alone; of the slow, those waiting on the internet
// run 1 at most and wait in 4 places, and a read of the node runs beside
// them.
TEST(ServerPool, AnOrderWaitsOnlyBehindOrdersAndTheInternetsWaitsTakePartOfTheSlow) {
  HeldPool p;
  EXPECT_TRUE(p.submit("r0", RequestClass::open_remote));
  ASSERT_TRUE(p.holding(1));
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(p.submit("r" + std::to_string(i), RequestClass::open_remote)) << i;
  EXPECT_FALSE(p.submit("r5", RequestClass::open_remote));
  EXPECT_TRUE(p.submit("s0", RequestClass::open_slow));
  ASSERT_TRUE(p.holding(2));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(p.submit("o" + std::to_string(i), RequestClass::open)) << i;
    ASSERT_TRUE(p.holding(3 + i)) << i;
  }
  for (int i = 3; i < 9; ++i) EXPECT_TRUE(p.submit("o" + std::to_string(i), RequestClass::open)) << i;
  EXPECT_FALSE(p.submit("o9", RequestClass::open));
  EXPECT_FALSE(p.submit("s1", RequestClass::open_slow));
  EXPECT_EQ(p.pool.waiting(), 10u);
  // The orders.
  EXPECT_TRUE(p.submit("a", RequestClass::intake));
  ASSERT_TRUE(p.holding(6));
  EXPECT_TRUE(p.submit("b", RequestClass::intake));
  EXPECT_TRUE(p.submit("c", RequestClass::intake));
  EXPECT_FALSE(p.submit("d", RequestClass::intake));
  EXPECT_EQ(p.pool.waiting(), 12u);
  EXPECT_TRUE(p.submit("", RequestClass::own));
  ASSERT_TRUE(p.holding(7));
  EXPECT_EQ(p.finish(), 5 + 1 + 9 + 3 + 1);
}

// A quarter of the sessions are this computer's own: strangers' sessions
// stop short of them, its own may take every one.
TEST(ServerPool, StrangersSessionsLeaveThisComputersOwn) {
  WorkerPool pool({.workers = 2, .waiting = 4, .sessions = 8});
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(pool.session_begins(true)) << i;
  EXPECT_FALSE(pool.session_begins(true));
  EXPECT_TRUE(pool.session_begins(false));
  EXPECT_TRUE(pool.session_begins(false));
  EXPECT_FALSE(pool.session_begins(false)) << "every session is taken";
  pool.session_ends(true);
  EXPECT_TRUE(pool.session_begins(false));
  EXPECT_FALSE(pool.session_begins(true));
  for (int i = 0; i < 8; ++i) pool.session_ends(i < 5);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(pool.session_begins(false)) << i;
  for (int i = 0; i < 8; ++i) pool.session_ends(false);
  pool.stop();
}

TEST(ServerPool, ADroppedJobIsToldAndNeverAnswered) {
  test::HeldCalls held;
  WorkerPool pool({.workers = 1, .waiting = 8, .sessions = 0});
  auto first = std::make_shared<HeldJob>(held);
  auto second = std::make_shared<HeldJob>(held);
  ASSERT_TRUE(pool.submit(first, "a"));
  ASSERT_TRUE(test::eventually([&] { return held.held.load() == 1; }));
  ASSERT_TRUE(pool.submit(second, "b"));
  pool.drop_if([&](const PoolJob& job) { return &job == second.get(); });
  EXPECT_EQ(second->dropped.load(), 1);
  EXPECT_EQ(pool.waiting(), 0u);
  held.release();
  pool.stop();
  EXPECT_EQ(first->answered.load(), 1);
  EXPECT_EQ(second->answered.load(), 0);
}

// A job whose handler turns to a WebSocket session, as the server's upgrade
// does, held open until let go; told whether the pool had room for it.
struct SessionJob final : PoolJob {
  SessionJob(WorkerPool& p, test::HeldCalls& h) : pool(p), held(h) {}
  void answer() override {
    if (pool.session_begins()) {
      held.hold();
      pool.session_ends();
      ++opened;
    } else {
      ++refused;
    }
  }
  void drop() override {}
  WorkerPool& pool;
  test::HeldCalls& held;
  std::atomic<int> opened{0};
  std::atomic<int> refused{0};
};

// Sessions opening and closing, round after round: the handlers still get
// every worker beside the open sessions, a thread started in place of each
// one a session took; one past the sessions' bound is refused and starts
// nothing; once they close, the threads are the pool's number again, and
// the next round's sessions take those.
TEST(ServerPool, SessionsOpeningAndClosingKeepTheThreadsToTheBound) {
  WorkerPool pool({.workers = 3, .waiting = 16, .sessions = 2});
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    test::HeldCalls sessions;
    std::vector<std::shared_ptr<SessionJob>> asked;
    for (int i = 0; i < 3; ++i) {
      asked.push_back(std::make_shared<SessionJob>(pool, sessions));
      ASSERT_TRUE(pool.submit(asked.back(), "10.0.0." + std::to_string(i)));
    }
    const auto refused = [&] {
      int n = 0;
      for (auto& j : asked) n += j->refused.load();
      return n;
    };
    ASSERT_TRUE(test::eventually([&] { return sessions.held.load() == 2 && refused() == 1; }));
    ASSERT_TRUE(test::eventually([&] { return pool.idle_threads() == 1; }));
    EXPECT_EQ(pool.threads(), 3u);
    test::HeldCalls handlers;
    std::vector<std::shared_ptr<HeldJob>> jobs;
    for (int i = 0; i < 3; ++i) {
      jobs.push_back(std::make_shared<HeldJob>(handlers));
      ASSERT_TRUE(pool.submit(jobs.back(), ""));
    }
    ASSERT_TRUE(test::eventually([&] { return handlers.held.load() == 3; }));
    EXPECT_EQ(pool.threads(), 5u);
    // Three for the first sessions; then one for each session begun.
    EXPECT_EQ(pool.threads_started(), 3u + 2u * static_cast<size_t>(round + 1));
    handlers.release();
    sessions.release();
    ASSERT_TRUE(test::eventually([&] {
      for (auto& j : jobs)
        if (j->answered.load() != 1) return false;
      return pool.threads() == 3u && pool.idle_threads() == 3u;
    })) << pool.threads()
        << " threads";
  }
  pool.stop();
  EXPECT_EQ(pool.threads(), 0u);
}

}  // namespace
}  // namespace qs::serving
