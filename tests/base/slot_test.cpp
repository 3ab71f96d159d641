#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/slot.h"

namespace qs {
namespace {

TEST(Slot, TakeGivesTheLastPutOnce) {
  Slot<std::string> slot;
  slot.put("a");
  slot.put("b");
  EXPECT_EQ(slot.take().value(), "b");
  EXPECT_FALSE(slot.take());
}

TEST(Slot, GetLeavesTheValueAndClearDropsIt) {
  Slot<std::string> slot;
  EXPECT_FALSE(slot.holds());
  EXPECT_FALSE(slot.get());
  slot.put("a");
  EXPECT_EQ(slot.get().value(), "a");
  EXPECT_TRUE(slot.holds());
  slot.clear();
  EXPECT_FALSE(slot.holds());
  EXPECT_FALSE(slot.take());
}

// A look and a change made through `with` are one step: no update from
// another thread falls between them.
TEST(Slot, WithIsOneStepForEveryThread) {
  Slot<int> slot;
  constexpr int kThreads = 4, kEach = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) slot.with([](std::optional<int>& v) { v = v.value_or(0) + 1; });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(slot.get().value(), kThreads * kEach);
  EXPECT_EQ(slot.with([](std::optional<int>& v) { return *v * 2; }), 2 * kThreads * kEach);
}

}  // namespace
}  // namespace qs
