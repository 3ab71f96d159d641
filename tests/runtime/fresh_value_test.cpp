// A value worked out once per period for any number of askers.
#include "runtime/fresh_value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/waiting.h"

namespace qs {
namespace {

// Checks FreshValue against a clock that moves only when a test stores to `ms`, so expiry needs no
// sleeping. The reader captures `this`, so the clock must outlive the value using it.
struct FakeSteadyClock {
  std::atomic<int64_t> ms{0};
  std::function<FreshValue<int>::Clock::time_point()> reader() {
    return [this] { return FreshValue<int>::Clock::time_point(std::chrono::milliseconds(ms.load())); };
  }
};

TEST(FreshValue, ManyAskersMeetOneWorkingOut) {
  FakeSteadyClock clock;
  FreshValue<int> value(std::chrono::milliseconds(1000), clock.reader());
  std::atomic<int> made{0};
  std::atomic<bool> let_go{false};
  auto slow_make = [&] {
    const int n = ++made;
    while (!let_go.load()) std::this_thread::yield();
    return n * 10;
  };
  std::vector<std::thread> askers;
  std::vector<int> got(32, 0);
  // Each thread writes only its own element of `got`, sized beforehand, so no lock is needed; the
  // joins come before the reads.
  for (size_t i = 0; i < got.size(); ++i) askers.emplace_back([&, i] { got[i] = value.get(slow_make); });
  ASSERT_TRUE(test::eventually([&] { return made.load() == 1; }));
  let_go = true;
  for (auto& t : askers) t.join();
  EXPECT_EQ(made.load(), 1);
  for (int g : got) EXPECT_EQ(g, 10);

  struct Step {
    int64_t at_ms;
    int expected;
  } steps[] = {{999, 10}, {1000, 20}, {1999, 20}, {2000, 30}};
  // The 10 was made at 0, so it holds at 999 and is stale at exactly 1000; the 20 made then lasts
  // through 1999.
  for (const Step& s : steps) {
    clock.ms = s.at_ms;
    EXPECT_EQ(value.get(slow_make), s.expected) << s.at_ms;
  }
  // The clock still reads 2000, when 30 was made, so only forgetting explains a fourth making.
  value.forget();
  EXPECT_EQ(value.get(slow_make), 40);
}

TEST(FreshValue, AnExceptionIsNotKept) {
  FakeSteadyClock clock;
  FreshValue<int> value(std::chrono::milliseconds(1000), clock.reader());
  int calls = 0;
  EXPECT_THROW(value.get([&]() -> int {
    ++calls;
    throw std::runtime_error("node gone");
  }),
               std::runtime_error);
  // The throwing call left `calls` at 1, so running again gives 2; a further run below would give
  // 3.
  EXPECT_EQ(value.get([&] { return ++calls; }), 2);
  EXPECT_EQ(value.get([&] { return ++calls; }), 2);
}

}  // namespace
}  // namespace qs
