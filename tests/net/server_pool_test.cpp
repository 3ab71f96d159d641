// The server's pool of workers on its own: it never holds more threads than
// its bound however many jobs come, the jobs past it wait their turn or are
// refused, and a waiting job dropped is told so and never answered.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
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
  ASSERT_TRUE(test::eventually([&] { return task_count() == before + 6; }));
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
  EXPECT_EQ(task_count(), before + 6);
  EXPECT_EQ(held.held.load(), 6);

  held.release();
  pool.stop();
  EXPECT_EQ(pool.threads(), 0u);
  int answered = 0;
  for (auto& j : jobs) answered += j->answered.load();
  EXPECT_EQ(answered, 46);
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
