// The server's pool of workers on its own: it never holds more threads than
// its bound however many jobs come, the jobs past it wait their turn or are
// refused, and a waiting job dropped is told so and never answered.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "net/server_pool.h"
#include "support/waiting.h"

namespace qs::serving {
namespace {

// The threads of this process now.
int task_count() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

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

TEST(ServerPool, NeverHoldsMoreWorkersThanItsBound) {
  test::HeldCalls held;
  const int before = task_count();
  WorkerPool pool({.workers = 6, .waiting = 40, .sessions = 4});
  pool.start();
  // Every worker is a thread from its start (and a sanitizer may add one of its own).
  const int started = task_count();
  EXPECT_GE(started, before + 6);
  EXPECT_EQ(pool.threads(), 6u);
  std::vector<std::shared_ptr<HeldJob>> jobs;
  const auto submit = [&](int i) {
    jobs.push_back(std::make_shared<HeldJob>(held));
    EXPECT_TRUE(pool.submit(jobs.back(), "10.0.0." + std::to_string(i % 9))) << i;
  };
  for (int i = 0; i < 6; ++i) submit(i);
  ASSERT_TRUE(test::eventually([&] { return held.held.load() == 6; }));
  for (int i = 6; i < 46; ++i) submit(i);
  EXPECT_EQ(pool.waiting(), 40u);
  // Past the waiting places a job is refused, and no thread starts for any.
  EXPECT_FALSE(pool.submit(std::make_shared<HeldJob>(held), "10.0.0.99"));
  EXPECT_EQ(pool.threads(), 6u);
  EXPECT_LE(task_count(), started);
  EXPECT_EQ(held.held.load(), 6);

  held.release();
  pool.stop();
  EXPECT_EQ(pool.threads(), 0u);
  int answered = 0;
  for (auto& j : jobs) answered += j->answered.load();
  EXPECT_EQ(answered, 46);
}

// Of 8 workers, 2 are the shop's own; strangers' slow requests run 2 at
// most, and wait in at most 8 of the 16 places, 4 per client.
TEST(ServerPool, StrangersTakeOnlyTheirShareAndTheShopsOwnKeepTheirReserve) {
  test::HeldCalls held;
  WorkerPool pool({.workers = 8, .waiting = 16, .sessions = 0});
  pool.start();
  std::vector<std::shared_ptr<HeldJob>> jobs;
  const auto submit = [&](const std::string& client, RequestClass c) {
    jobs.push_back(std::make_shared<HeldJob>(held));
    return pool.submit(jobs.back(), client, c);
  };
  EXPECT_TRUE(submit("a", RequestClass::open_slow));
  EXPECT_TRUE(submit("a", RequestClass::open_slow));
  ASSERT_TRUE(test::eventually([&] { return held.held.load() == 2; }));
  // The slow share is full: the next wait, 4 a client and 8 in all.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(submit("b", RequestClass::open_slow)) << i;
  EXPECT_FALSE(submit("b", RequestClass::open_slow));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(submit("c" + std::to_string(i), RequestClass::open_slow)) << i;
  EXPECT_FALSE(submit("d", RequestClass::open_slow));
  EXPECT_EQ(pool.waiting(), 8u);
  // Strangers' others run beside them up to 6 in all, then wait.
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(submit("e" + std::to_string(i), RequestClass::open)) << i;
    ASSERT_TRUE(test::eventually([&] { return held.held.load() == 3 + i; })) << i;
  }
  EXPECT_TRUE(submit("e4", RequestClass::open));
  EXPECT_EQ(pool.waiting(), 9u);
  // The strangers' waiting places are 12 of the 16: the shop's own still wait.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(submit("f" + std::to_string(i), RequestClass::open)) << i;
  EXPECT_FALSE(submit("g", RequestClass::open));
  // And run at once, on the reserve.
  EXPECT_TRUE(submit("h", RequestClass::own));
  EXPECT_TRUE(submit("", RequestClass::own));
  ASSERT_TRUE(test::eventually([&] { return held.held.load() == 8; }));
  EXPECT_EQ(pool.waiting(), 12u);
  EXPECT_EQ(pool.threads(), 8u);
  held.release();
  ASSERT_TRUE(test::eventually([&] { return pool.waiting() == 0; }));
  pool.stop();
  int answered = 0;
  for (auto& j : jobs) answered += j->answered.load();
  EXPECT_EQ(answered, 2 + 8 + 5 + 3 + 2);
}

TEST(ServerPool, ADroppedJobIsToldAndNeverAnswered) {
  test::HeldCalls held;
  WorkerPool pool({.workers = 1, .waiting = 8, .sessions = 0});
  pool.start();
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

}  // namespace
}  // namespace qs::serving
