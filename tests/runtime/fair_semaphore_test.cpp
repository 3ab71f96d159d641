#include "runtime/fair_semaphore.h"
#include "support/waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qs {
namespace {

using namespace std::chrono_literals;

using test::wait_until;

// A waiter that gives up leaves the queue: it neither takes a permit nor
// holds up those behind it, and the order of the others stays.
TEST(FairSemaphore, AWaiterThatGivesUpLeavesTheQueue) {
  FairSemaphore sem(1);
  sem.acquire();
  std::mutex mu;
  std::vector<int> order;
  auto waiter = [&](int id) {
    sem.acquire();
    {
      std::lock_guard lock(mu);
      order.push_back(id);
    }
    sem.release();
  };
  std::thread first(waiter, 1);
  wait_until([&] { return sem.waiting() == 1; });

  bool gave_up_got_it = true;
  std::thread quitter([&] { gave_up_got_it = sem.try_acquire_until(FairSemaphore::Clock::now() + 200ms); });
  wait_until([&] { return sem.waiting() == 2; });
  std::thread last(waiter, 2);
  wait_until([&] { return sem.waiting() == 3; });

  quitter.join();
  EXPECT_FALSE(gave_up_got_it);
  EXPECT_EQ(sem.waiting(), 2u);

  sem.release();
  first.join();
  last.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(sem.available(), 1u);  // no permit lost or made up
}

TEST(FairSemaphore, PermitsComeBackAtScopeEnd) {
  FairSemaphore sem(2);
  {
    FairPermit held(sem);
    auto second = FairPermit::acquire_until(sem, FairSemaphore::Clock::now() + 1s);
    ASSERT_TRUE(second);
    EXPECT_EQ(sem.available(), 0u);
    // None left: a deadline already past gives up at once.
    EXPECT_FALSE(FairPermit::acquire_until(sem, FairSemaphore::Clock::now()));
    EXPECT_EQ(sem.waiting(), 0u);
    FairPermit moved(std::move(*second));
    second.reset();  // a moved-from permit gives nothing back
    EXPECT_EQ(sem.available(), 0u);
  }
  EXPECT_EQ(sem.available(), 2u);
  // A free permit is taken even with a past deadline.
  EXPECT_TRUE(sem.try_acquire_until(FairSemaphore::Clock::now() - 1s));
  sem.release();
}

// A timed waiter that is granted a permit keeps it, even as its deadline
// comes due.
TEST(FairSemaphore, AGrantedTimedWaiterHoldsThePermit) {
  FairSemaphore sem(1);
  sem.acquire();
  bool got = false;
  std::thread timed([&] {
    got = sem.try_acquire_until(FairSemaphore::Clock::now() + 30s);
    if (got) sem.release();
  });
  wait_until([&] { return sem.waiting() == 1; });
  sem.release();
  timed.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(sem.available(), 1u);
}

// Sixteen callers queued behind one permit are served in the order they
// came, and each release wakes the one it serves and nobody else.
TEST(FairSemaphore, SixteenWaitersServedInOrderOneWakeEach) {
  constexpr int kCallers = 16;
  FairSemaphore sem(1);
  sem.acquire();
  std::mutex mu;
  std::vector<int> order;
  std::vector<std::thread> callers;
  for (int id = 0; id < kCallers; ++id) {
    callers.emplace_back([&, id] {
      sem.acquire();
      {
        std::lock_guard lock(mu);
        order.push_back(id);
      }
      sem.release();
    });
    wait_until([&] { return sem.waiting() == static_cast<std::size_t>(id + 1); });
  }
  sem.release();
  for (auto& t : callers) t.join();
  std::vector<int> expected(kCallers);
  for (int id = 0; id < kCallers; ++id) expected[id] = id;
  EXPECT_EQ(order, expected);
  EXPECT_EQ(sem.idle_wakeups(), 0u);
  EXPECT_EQ(sem.available(), 1u);
}

}  // namespace
}  // namespace qs
