// Cutting the order table back to its newest entries by time, ties kept.
#include <gtest/gtest.h>

#include <algorithm>

#include "orders/order_book.h"

namespace qs::orders {
namespace {

TEST(OrderTableDrain, KeepsTheNewestAndEveryTieAtTheCut) {
  struct Case {
    const char* what;
    std::vector<int64_t> times;
    size_t keep;
    std::vector<int64_t> left;  // sorted
  } cases[] = {
      {"under the limit", {5, 1, 3}, 3, {1, 3, 5}},
      {"two over", {5, 1, 3, 2, 4}, 3, {3, 4, 5}},
      {"ties at the cut stay", {1, 2, 2, 2, 5}, 3, {2, 2, 2, 5}},
      {"all tied", {7, 7, 7, 7}, 2, {7, 7, 7, 7}},
      {"negative times", {-9, -1, 0}, 2, {-1, 0}},
      {"keep none", {1, 2}, 0, {}},
  };
  for (const auto& c : cases) {
    std::vector<int64_t> left = c.times;
    if (left.size() > c.keep) {
      // For {1, 2, 2, 2, 5} keeping 3 the cut has to come out as 2: only 1 goes, and four entries
      // stay. It is asked for only when the table is over its limit.
      const std::optional<int64_t> cut = till_drain_cut(c.times, c.keep);
      // Strictly older entries go, so those sharing the cut's time stay even past the limit. An
      // absent cut drops everything.
      std::erase_if(left, [&](int64_t at) { return !cut || at < *cut; });
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left) << c.what;
  }
}

}  // namespace
}  // namespace qs::orders
