// Owed work tried again, later and later, until it lands.
#include "runtime/owed_retry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "support/waiting.h"

namespace qs {
namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

// A clock the test moves: the waits asked for are kept in order, and a move
// runs the oldest one, as if it had passed.
class MovedClock {
 public:
  RetryTimer timer() {
    return [this](ms wait, std::function<void()> then) { set_.push_back({wait, std::move(then)}); };
  }
  // The waits asked for so far, in order.
  const std::vector<ms>& waits() const { return asked_; }
  size_t set() const { return set_.size(); }
  // Lets the oldest wait pass; false when none is set.
  bool move() {
    if (set_.empty()) return false;
    auto [wait, then] = std::move(set_.front());
    set_.pop_front();
    asked_.push_back(wait);
    then();
    return true;
  }

 private:
  std::deque<std::pair<ms, std::function<void()>>> set_;
  std::vector<ms> asked_;
};

// Answers the outcomes in turn, the last one from then on.
struct Outcomes {
  std::vector<bool> each;
  int tries = 0;
  bool next() {
    const bool out = each[std::min<size_t>(tries, each.size() - 1)];
    ++tries;
    return out;
  }
};

TEST(OwedRetry, TriesAgainWithADoublingCappedWaitUntilTheWorkLands) {
  struct Case {
    const char* what;
    std::vector<bool> outcomes;
    int moves;  // the clock's moves
    std::vector<ms> waits;
    bool still_set;  // a try set after the moves
  } cases[] = {
      {"two failures and a success", {false, false, true}, 3, {1s, 2s, 4s}, false},
      {"a last failure is tried again", {false, false, false}, 3, {1s, 2s, 4s}, true},
      {"the wait stops at the longest", {false}, 8, {1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s}, true},
      {"landing at once", {true}, 1, {1s}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MovedClock clock;
    Outcomes outcomes{c.outcomes};
    OwedRetry retry([&] { return outcomes.next(); }, RetryWaits{}, clock.timer());
    EXPECT_EQ(clock.set(), 0u);
    retry.owe();
    retry.owe();  // owed again before the first try: still one try set
    EXPECT_EQ(clock.set(), 1u);
    EXPECT_EQ(outcomes.tries, 0);
    for (int i = 0; i < c.moves; ++i) ASSERT_TRUE(clock.move());
    EXPECT_EQ(outcomes.tries, c.moves);
    EXPECT_EQ(clock.waits(), c.waits);
    EXPECT_EQ(clock.set(), c.still_set ? 1u : 0u);
  }
}

TEST(OwedRetry, WorkOwedWhileATryRunsIsTriedAgainAfterTheFirstWait) {
  MovedClock clock;
  OwedRetry* self = nullptr;
  int tries = 0;
  OwedRetry retry(
      [&] {
        // The first try lands, but new work failed meanwhile.
        if (++tries == 1) self->owe();
        return true;
      },
      RetryWaits{.first = 5s, .longest = 60s}, clock.timer());
  self = &retry;
  retry.owe();
  ASSERT_TRUE(clock.move());
  ASSERT_TRUE(clock.move());
  EXPECT_FALSE(clock.move());
  EXPECT_EQ(tries, 2);
  EXPECT_EQ(clock.waits(), (std::vector<ms>{5s, 5s}));

  // Landed and nothing owed: a new failure starts from the first wait again.
  retry.owe();
  ASSERT_TRUE(clock.move());
  EXPECT_EQ(clock.waits().back(), 5s);
}

TEST(OwedRetry, AThrowingTryIsAFailureAndAResetStopsTheTrySet) {
  MovedClock clock;
  int tries = 0;
  OwedRetry retry(
      [&]() -> bool {
        ++tries;
        throw std::runtime_error("disk gone");
      },
      RetryWaits{}, clock.timer());
  retry.owe();
  ASSERT_TRUE(clock.move());
  EXPECT_EQ(clock.set(), 1u);  // tried again
  retry.reset_for_tests(RetryWaits{.first = 10ms, .longest = 20ms});
  ASSERT_TRUE(clock.move());  // the old try finds a new round and stops
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(clock.set(), 0u);
  retry.owe();
  ASSERT_TRUE(clock.move());
  EXPECT_EQ(clock.waits().back(), 10ms);
}

// On the runtime's own timers: the work lands after a failure. The tries
// own what they run, so the policy may go before them.
TEST(OwedRetry, RunsOnTheRuntimesTimers) {
  struct Shared {
    std::atomic<int> tries{0};
  };
  auto shared = std::make_shared<Shared>();
  OwedRetry retry([shared] { return ++shared->tries >= 2; }, RetryWaits{.first = 5ms, .longest = 10ms});
  retry.owe();
  EXPECT_TRUE(test::eventually([&] { return shared->tries.load() >= 2; }, 30s));
}

}  // namespace
}  // namespace qs
