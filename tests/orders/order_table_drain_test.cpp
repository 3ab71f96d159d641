// Cutting the order table back to its newest entries by time, ties kept.
#include <gtest/gtest.h>

#include "orders/order_state.h"
#include "support/order_views.h"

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
    std::map<std::string, OrderProgress> table;
    for (size_t i = 0; i < c.times.size(); ++i) table["R" + std::to_string(i)] = OrderProgress{"paid", c.times[i], 1};
    order_table_drain(table, c.keep);
    std::vector<int64_t> left;
    for (const auto& [address, p] : table) left.push_back(p.at);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left) << c.what;
  }
}

}  // namespace
}  // namespace qs::orders
