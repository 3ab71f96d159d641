#include "runtime/fair_semaphore.h"
#include "runtime/wait_cancel.h"
#include "support/waiting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qs {
namespace {

using namespace std::chrono_literals;

using test::eventually;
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

// Work called off ends its timed wait at once, whether it was called off
// before the wait or while the wait sleeps (a long spin included): the wait
// holds nothing and leaves the queue, the one behind it keeps its turn. A
// wait that promises its permit does not look.
TEST(FairSemaphore, AWaitOfWorkCalledOffEndsAndHoldsNothing) {
  struct Case {
    const char* name;
    bool before;
    std::chrono::microseconds spin;
  };
  for (const Case& c : {Case{"called off first", true, 0us}, Case{"called off asleep", false, 0us},
                        Case{"called off watching", false, 50us}}) {
    SCOPED_TRACE(c.name);
    FairSemaphore sem(1, c.spin);
    sem.acquire();
    WaitCancel cancel;
    if (c.before) cancel.cancel();
    std::atomic<bool> ended{false};
    bool got = true;
    std::thread waiter([&] {
      WaitCancelScope scope(&cancel);
      got = sem.try_acquire_until(FairSemaphore::Clock::now() + 1h);
      ended = true;
    });
    bool behind_got = false;
    std::thread behind([&] {
      wait_until([&] { return sem.waiting() >= 1 || ended.load(); });
      behind_got = sem.try_acquire_until(FairSemaphore::Clock::now() + 1h);
    });
    if (!c.before) {
      wait_until([&] { return sem.waiting() == 2; });
      cancel.cancel();
    }
    EXPECT_TRUE(eventually([&] { return ended.load(); }));
    if (!ended) sem.release();  // lets the test end
    waiter.join();
    EXPECT_FALSE(got);
    sem.release();
    behind.join();
    EXPECT_TRUE(behind_got);
    sem.release();
    EXPECT_EQ(sem.waiting(), 0u);
    EXPECT_EQ(sem.available(), 1u);
  }
  FairSemaphore sem(1);
  WaitCancel cancel;
  cancel.cancel();
  WaitCancelScope scope(&cancel);
  sem.acquire();
  EXPECT_EQ(sem.available(), 0u);
  sem.release();
  EXPECT_EQ(sem.available(), 1u);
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

// Giving a permit back early tells whether a waiter got it, and gives it
// back once only.
TEST(FairSemaphore, AnEarlyReleaseTellsWhetherItWasHandedOn) {
  FairSemaphore sem(1);
  {
    FairPermit alone(sem);
    EXPECT_FALSE(alone.release());  // nobody waiting: back to the free ones
    EXPECT_FALSE(alone.release());
    EXPECT_EQ(sem.available(), 1u);
  }
  EXPECT_EQ(sem.available(), 1u);  // the scope's end gave nothing more back

  std::optional<FairPermit> held(std::in_place, sem);
  bool got = false;
  std::thread waiter([&] {
    FairPermit mine(sem);
    got = true;
  });
  wait_until([&] { return sem.waiting() == 1; });
  EXPECT_TRUE(held->release());
  waiter.join();
  EXPECT_TRUE(got);
  held.reset();
  EXPECT_EQ(sem.available(), 1u);
  EXPECT_EQ(sem.waiting(), 0u);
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

constexpr int kQueued = 16;

// Queues kQueued callers, one after another, behind the one permit held
// (each counted as waiting, and when `watching` is given, asleep unless it
// is among the first `watching`, before the next comes), gives the permit
// back and returns the order they were served in, which should be 0, 1, 2...
std::vector<int> served_order(FairSemaphore& sem, std::optional<int> watching) {
  std::mutex mu;
  std::vector<int> order;
  std::vector<std::thread> callers;
  for (int id = 0; id < kQueued; ++id) {
    callers.emplace_back([&, id] {
      sem.acquire();
      {
        std::lock_guard lock(mu);
        order.push_back(id);
      }
      sem.release();
    });
    wait_until([&] { return sem.waiting() == static_cast<std::size_t>(id + 1); });
    if (watching) {
      const auto asleep = static_cast<std::size_t>(std::max(0, id + 1 - *watching));
      wait_until([&] { return sem.sleeps() == asleep; });
    }
  }
  sem.release();
  for (auto& t : callers) t.join();
  return order;
}

std::vector<int> arrival_order() {
  std::vector<int> ids(kQueued);
  for (int id = 0; id < kQueued; ++id) ids[id] = id;
  return ids;
}

// Sixteen callers queued behind one permit are served in the order they
// came, and each release wakes the one it serves and nobody else.
TEST(FairSemaphore, SixteenWaitersServedInOrderOneWakeEach) {
  FairSemaphore sem(1);
  sem.acquire();
  EXPECT_EQ(served_order(sem, std::nullopt), arrival_order());
  EXPECT_EQ(sem.idle_wakeups(), 0u);
  EXPECT_EQ(sem.available(), 1u);
}

// A semaphore made with a spin: waiters that see their grant while
// watching for it never sleep, those whose watch ran out or who came too far
// back to watch are woken by their grant alone, and the order of arrival
// holds either way.
TEST(FairSemaphore, SpinningWaitersKeepTheOrderAndWakeOnlyWhenAsleep) {
  struct Case {
    const char* name;
    std::chrono::microseconds spin;
    std::size_t spinners;
    int watching;  // the first this many never sleep
  };
  const Case cases[] = {
      {"grant seen while spinning", std::chrono::minutes(1), kQueued, kQueued},
      {"only the first in line spins", std::chrono::minutes(1), 1, 1},
      {"spin over, then asleep", std::chrono::microseconds(1), kQueued, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FairSemaphore sem(1, c.spin, c.spinners);
    sem.acquire();
    EXPECT_EQ(served_order(sem, c.watching), arrival_order());
    EXPECT_EQ(sem.sleeps(), static_cast<std::size_t>(kQueued - c.watching));
    EXPECT_EQ(sem.idle_wakeups(), 0u);
    EXPECT_EQ(sem.available(), 1u);
  }
}

// A waiter watches for its grant only while one is likely within the spin:
// behind turns that have lately taken longer it sleeps at once, and once
// turns are quick again it watches again.
TEST(FairSemaphore, WaitersWatchOnlyWhileRecentTurnsAreQuick) {
  FairSemaphore sem(1, 50ms, kQueued);
  sem.acquire();
  // One turn: a caller queues behind the held permit, which is given to it
  // after `hold`; it gives it back and the permit is held again.
  const auto turn = [&](std::chrono::milliseconds hold) {
    std::thread caller([&] {
      sem.acquire();
      sem.release();
    });
    wait_until([&] { return sem.waiting() == 1; });
    std::this_thread::sleep_for(hold);
    sem.release();
    caller.join();
    sem.acquire();
  };
  turn(0ms);
  EXPECT_EQ(sem.spins(), 1u);  // nothing known yet: it watches

  for (int i = 0; i < 3; ++i) turn(250ms);  // each five spins long
  const std::size_t spins = sem.spins(), sleeps = sem.sleeps();
  std::thread late([&] {
    sem.acquire();
    sem.release();
  });
  wait_until([&] { return sem.sleeps() == sleeps + 1; });
  EXPECT_EQ(sem.spins(), spins);  // asleep without watching first
  sem.release();
  late.join();
  sem.acquire();

  for (int i = 0; i < 40; ++i) turn(0ms);
  const std::size_t before = sem.spins();
  turn(0ms);
  EXPECT_EQ(sem.spins(), before + 1);
  sem.release();
  EXPECT_EQ(sem.available(), 1u);
}

// A timed waiter whose deadline comes while it is still spinning leaves the
// queue then, and the permit it missed goes to the next in line.
TEST(FairSemaphore, ASpinningWaiterGivesUpAtItsDeadline) {
  FairSemaphore sem(1, std::chrono::minutes(1));
  sem.acquire();
  bool gave_up_got_it = true;
  std::thread quitter([&] { gave_up_got_it = sem.try_acquire_until(FairSemaphore::Clock::now() + 200ms); });
  wait_until([&] { return sem.waiting() == 1; });
  bool second_got_it = false;
  std::thread second([&] {
    second_got_it = sem.try_acquire_until(FairSemaphore::Clock::now() + 1h);
    if (second_got_it) sem.release();
  });
  wait_until([&] { return sem.waiting() == 2; });
  quitter.join();
  EXPECT_FALSE(gave_up_got_it);
  EXPECT_EQ(sem.waiting(), 1u);
  sem.release();
  second.join();
  EXPECT_TRUE(second_got_it);
  EXPECT_EQ(sem.sleeps(), 0u);
  EXPECT_EQ(sem.available(), 1u);
}

}  // namespace
}  // namespace qs
