#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/inline_function.h"

namespace qs {
namespace {

// Counts the captures alive, so that a closure destroyed twice or never
// shows.
struct Tracked {
  explicit Tracked(int* live) : live(live) { ++*live; }
  Tracked(const Tracked& o) : live(o.live) { ++*live; }
  Tracked(Tracked&& o) noexcept : live(o.live) { ++*live; }
  ~Tracked() { --*live; }
  int* live;
};

using Fn = InlineFunction<int(int), 48>;

// A closure that fits and one that does not: both are called, moved and
// dropped alike, each capture destroyed exactly once.
TEST(InlineFunction, CallsMovesAndDropsSmallAndLargeClosures) {
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "large" : "small");
    int live = 0;
    {
      Fn f;
      if (large)
        f = [t = Tracked(&live), pad = std::array<char, 64>{}](int x) { return x + 2 + pad[0]; };
      else
        f = [t = Tracked(&live)](int x) { return x + 1; };
      EXPECT_EQ(live, 1);
      Fn g = std::move(f);
      EXPECT_FALSE(f);
      ASSERT_TRUE(g);
      EXPECT_EQ(g(40), large ? 42 : 41);
      EXPECT_EQ(live, 1);
      Fn h;
      h = std::move(g);
      EXPECT_EQ(h(1), large ? 3 : 2);
      h = nullptr;
      EXPECT_EQ(live, 0);
      h = [t = Tracked(&live)](int x) { return x; };
      EXPECT_EQ(live, 1);
    }
    EXPECT_EQ(live, 0);
  }
}

TEST(InlineFunction, TakesMoveOnlyCapturesAndKeepsEmptyCallablesEmpty) {
  auto owned = std::make_unique<std::string>("kept");
  InlineFunction<std::string()> f = [p = std::move(owned)] { return *p; };
  EXPECT_EQ(f(), "kept");

  EXPECT_FALSE(InlineFunction<void()>(std::function<void()>()));
  void (*none)() = nullptr;
  EXPECT_FALSE(InlineFunction<void()>(none));
  InlineFunction<void()> empty;
  EXPECT_THROW(empty(), std::bad_function_call);

  // A std::function that holds something is called through.
  int calls = 0;
  InlineFunction<void()> wrapped = std::function<void()>([&calls] { ++calls; });
  wrapped();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace qs
